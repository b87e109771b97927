// What the dialog makes of files dropped on it. The first dropped item (the
// one Explorer lists first) is the only one looked at:
// - a file is taken as if it had been picked with the browse button, whatever
//   its extension: the browse dialog offers "All Files" too, and the core
//   judges a file by its header, not its name, so a renamed capture converts
//   and anything else gets the usual text when 转换 is pressed;
// - a folder is refused with a text, and the fields keep what they hold;
// - more than one item: the first is taken and the status line says so.
#pragma once

#include <cstddef>

#include "platform/cstring.h"
#include "ui/status_line_texts.h"

struct DropChoice {
    enum class Action {
        kIgnore,  // nothing usable was dropped: nothing changes
        kTake,    // `source` becomes the source, as after browsing
        kRefuse,  // only the status line changes
    };
    Action action = Action::kIgnore;
    CString source;
    // The status line afterwards; empty clears it, as browsing does.
    CString status;
};

// `count` items were dropped; `first` is the first of them and
// `firstIsFolder` tells whether it names a folder.
inline DropChoice ChooseDropped(std::size_t count, const CString& first, bool firstIsFolder) {
    DropChoice choice;
    if (count == 0 || first.IsEmpty()) return choice;
    if (firstIsFolder) {
        choice.action = DropChoice::Action::kRefuse;
        choice.status = status_line::kDroppedFolder;
        return choice;
    }
    choice.action = DropChoice::Action::kTake;
    choice.source = first;
    if (count > 1) choice.status = status_line::DroppedSeveral(count);
    return choice;
}
