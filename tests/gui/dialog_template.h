// Reads an extended dialog template (DLGTEMPLATEEX and its items) from the
// resources of a program file, so a test can check it value by value.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gui {

struct TemplateItem {
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::wstring cls;  // predefined classes by name: Button, Edit, Static, ...
    std::wstring text;
};

struct DialogTemplate {
    WORD version = 0;
    WORD signature = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    bool hasMenu = false;
    bool hasClass = false;
    std::wstring caption;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::wstring typeface;
    std::vector<TemplateItem> items;
};

// The template `id` in `language` from the program at `exePath`; nothing when
// it is missing or not an extended template.
std::optional<DialogTemplate> LoadDialogTemplate(const std::wstring& exePath, int id,
                                                 LANGID language);

// A hidden copy of a program's dialog, made in this process from the same
// template, for MapDialogRect: the mapping depends on the template's font,
// and Wine does not map the rectangles of another process's dialog.
class DialogUnitMapper {
  public:
    DialogUnitMapper(const std::wstring& exePath, int id, LANGID language);
    ~DialogUnitMapper();
    DialogUnitMapper(const DialogUnitMapper&) = delete;
    DialogUnitMapper& operator=(const DialogUnitMapper&) = delete;

    bool IsValid() const { return m_dialog != nullptr; }
    // Dialog units to pixels of the client area.
    RECT Map(RECT du) const;

  private:
    HWND m_dialog = nullptr;
};

}  // namespace gui
