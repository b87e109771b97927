// CCmdTarget: the root of every class that answers messages through a
// message map (windows and the application object).
#pragma once

#include <windows.h>

#include "ui/framework/message_map.h"

class CCmdTarget {
  public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // Runs the first matching handler of the map; false when none matches.
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    virtual const afx::MsgMap* GetMessageMap() const;

  protected:
    static const afx::MsgMap* GetThisMessageMap();
};
