// The main dialog as built from its template: the resource itself, and the
// window and controls the running program shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cwctype>

#include "tests/gui/dialog_driver.h"
#include "tests/gui/dialog_template.h"
#include "tests/gui/expected_layout.h"
#include "tests/gui/korvane_process.h"
#include "ui/resource.h"

namespace gui {
namespace {

// Folds case one wchar_t at a time, which is enough for window class names: Windows ignores their
// case, so BUTTON and Button are the same class.
std::wstring Lower(std::wstring s) {
    for (wchar_t& ch : s) ch = static_cast<wchar_t>(std::towlower(ch));
    return s;
}

// Reads the template from the program's file without starting it, so a mismatch here lies in the
// resource and not in what the dialog does at run time.
TEST(DialogTemplate, ResourceHoldsTheDialogValueByValue) {
    auto t = LoadDialogTemplate(KorvaneExePath(), kDialogId,
                                MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    ASSERT_TRUE(t.has_value()) << "no extended template 102 in language 0x0804";
    // The literal pins kDialogStyle as well: changing the constant and the resource together would
    // still fail here.
    EXPECT_EQ(t->style, 0x90C800C8u);
    EXPECT_EQ(t->style, kDialogStyle);
    EXPECT_EQ(t->exStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(t->x, 0);
    EXPECT_EQ(t->y, 0);
    EXPECT_EQ(t->cx, 353);
    EXPECT_EQ(t->cy, 127);
    EXPECT_FALSE(t->hasMenu);
    EXPECT_FALSE(t->hasClass);
    EXPECT_EQ(t->caption, kCaption);
    EXPECT_EQ(t->pointSize, 9);
    EXPECT_EQ(t->weight, 0);
    EXPECT_EQ(t->italic, 0);
    EXPECT_EQ(t->charset, 1);
    EXPECT_EQ(t->typeface, L"MS Shell Dlg");

    // Equal counts let one index walk both lists; a mismatch has to stop the test before either is
    // read past its end.
    ASSERT_EQ(t->items.size(), std::size(kControls));
    for (size_t i = 0; i < t->items.size(); ++i) {
        const TemplateItem& got = t->items[i];
        const ExpectedControl& want = kControls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << want.id);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(Lower(got.cls), Lower(want.cls));
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.exStyle, 0u);
        // Dialog keyboard handling sends IDOK for Enter when no button is the default, and
        // IDCANCEL for Esc, so no control may own either id.
        EXPECT_NE(got.id, IDOK);
        EXPECT_NE(got.id, IDCANCEL);
        if (want.cls == std::wstring(L"Button")) {
            // The button type is a number in the low bits, not a flag, so it is masked out and
            // compared whole.
            EXPECT_NE(got.style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
        }
    }
}

TEST(DialogWindow, ShowsTheTemplatesControlsInOrder) {
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);

    EXPECT_EQ(ClassName(dlg), L"#32770");
    EXPECT_EQ(Text(dlg), kCaption);
    const auto style = static_cast<DWORD>(::GetWindowLongW(dlg, GWL_STYLE));
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE),
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE));
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    const auto exStyle = static_cast<DWORD>(::GetWindowLongW(dlg, GWL_EXSTYLE));
    EXPECT_TRUE(exStyle & WS_EX_APPWINDOW);

    DialogUnitMapper units(KorvaneExePath(), kDialogId,
                           MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    ASSERT_TRUE(units.IsValid());

    // Size: the template's 353 x 127 dialog units of client area.
    RECT client{};
    ::GetClientRect(dlg, &client);
    // The origin maps to 0, so right and bottom of the mapped rectangle are the client size in
    // pixels.
    const RECT du = units.Map({0, 0, 353, 127});
    EXPECT_EQ(client.right, du.right);
    EXPECT_EQ(client.bottom, du.bottom);

    // Controls in z-order, which is the template's order.
    size_t i = 0;
    // The index advances with the sibling walk: a surplus child trips the ASSERT_LT, and a missing
    // one leaves i short for the check after the loop.
    for (HWND child = ::GetWindow(dlg, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT), ++i) {
        ASSERT_LT(i, std::size(kControls));
        const ExpectedControl& want = kControls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << want.id);
        if (want.id == kUnnamed) {
            EXPECT_TRUE(IsUnnamedId(::GetDlgCtrlID(child)));
        } else {
            EXPECT_EQ(::GetDlgCtrlID(child), want.id);
        }
        if (want.id != kUnnamed) {
            // GetDlgItem returns the first child with the id, so getting this child back also
            // shows that no earlier sibling shares it.
            EXPECT_EQ(::GetDlgItem(dlg, want.id), child);
        }
        EXPECT_EQ(Lower(ClassName(child)), Lower(want.cls));
        EXPECT_EQ(Text(child), want.text);
        const auto got = static_cast<DWORD>(::GetWindowLongW(child, GWL_STYLE));
        // Edit boxes may have their border drawn as a sunken client edge.
        const DWORD borderless = want.style & ~static_cast<DWORD>(WS_BORDER);
        EXPECT_EQ(got & borderless, borderless) << std::hex << got;

        // The dialog manager maps the position and the size each on its own.
        const RECT pos = units.Map({want.x, want.y, want.cx, want.cy});
        // Mapping the far edge in one go could differ by a pixel. At 7 pixels per 4 units, rounded
        // to nearest, x 3 and cx 3 give 5 + 5 = 10, while edge 6 gives 11.
        const RECT want_rc = {pos.left, pos.top, pos.left + pos.right, pos.top + pos.bottom};
        RECT got_rc{};
        ::GetWindowRect(child, &got_rc);
        ::MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&got_rc), 2);
        EXPECT_EQ(got_rc.left, want_rc.left);
        EXPECT_EQ(got_rc.top, want_rc.top);
        EXPECT_EQ(got_rc.right, want_rc.right);
        EXPECT_EQ(got_rc.bottom, want_rc.bottom);
    }
    EXPECT_EQ(i, std::size(kControls));
    EXPECT_EQ(::GetDlgItem(dlg, IDOK), nullptr);
    EXPECT_EQ(::GetDlgItem(dlg, IDCANCEL), nullptr);
}

// Starts at the first stop and steps forward six times. The modulo makes the last step, k = 6,
// expect order[0] again, so the test also proves that the order wraps and that no further stop
// lies between.
TEST(DialogWindow, TabOrderRunsThroughTheSixStops) {
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    const int order[] = {IDC_SRC_PATH, IDC_BROWSE_SRC, IDC_CONVERT,
                         IDC_EXIT,     IDC_DST_PATH,   IDC_BROWSE_DST};
    HWND at = app.Item(order[0]);
    for (size_t k = 1; k <= std::size(order); ++k) {
        at = ::GetNextDlgTabItem(dlg, at, FALSE);
        EXPECT_EQ(::GetDlgCtrlID(at), order[k % std::size(order)]) << "stop " << k;
    }
}

TEST(DialogWindow, StartsIdleWithFocusAndEmptyBoxes) {
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);

    // The focus belongs to the program's thread, and GetFocus would see only the test's own. The
    // call fails unless cbSize is set first.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(::GetGUIThreadInfo(app.ThreadId(), &info));
    EXPECT_EQ(info.hwndFocus, app.Item(IDC_SRC_PATH));

    // The icons are checked from the display's side (window_icon_test.sh):
    // Wine does not carry WM_GETICON between processes.
    EXPECT_EQ(::SendMessageW(app.Item(IDC_PROGRESS), PBM_GETSTEP, 0, 0), 1);
    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), L"");
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), L"");
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"");
    EXPECT_EQ(BarPos(app.Item(IDC_PROGRESS)), 0);
    // FALSE asks for the upper limit and TRUE for the lower, so the range is 0 to 100.
    EXPECT_EQ(::SendMessageW(app.Item(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(::SendMessageW(app.Item(IDC_PROGRESS), PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_CONVERT)));
    EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_EXIT)));

    // Opens in the middle of the screen.
    RECT rc{}, area{};
    ::GetWindowRect(dlg, &rc);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // Compares centre points; halving an odd sum drops half a pixel, which the tolerance of 2
    // absorbs.
    EXPECT_NEAR((rc.left + rc.right) / 2, (area.left + area.right) / 2, 2);
    EXPECT_NEAR((rc.top + rc.bottom) / 2, (area.top + area.bottom) / 2, 2);
}

}  // namespace
}  // namespace gui
