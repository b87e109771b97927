// Resource ids of the application (shared by the resource script and code).
#pragma once

#define IDD_KORVANE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_SRC_PATH 1000
#define IDC_BROWSE_SRC 1001
#define IDC_CONVERT 1002
#define IDC_EXIT 1003
#define IDC_PROGRESS 1004
#define IDC_STATUS 1005
#define IDC_DST_PATH 1006
#define IDC_BROWSE_DST 1007

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
