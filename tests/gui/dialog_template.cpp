#include "tests/gui/dialog_template.h"

#include <commctrl.h>

#include <cstring>

namespace gui {

namespace {

class Module {
  public:
    explicit Module(const std::wstring& path)
        : m_h(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~Module() {
        if (m_h != nullptr) ::FreeLibrary(m_h);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    HMODULE Get() const { return m_h; }

  private:
    HMODULE m_h;
};

class Reader {
  public:
    Reader(const BYTE* p, size_t n) : m_p(p), m_n(n) {}
    bool ok() const { return m_ok; }
    template <class T>
    T Get() {
        T v{};
        if (m_pos + sizeof(T) > m_n) {
            m_ok = false;
            return v;
        }
        std::memcpy(&v, m_p + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return v;
    }
    std::wstring String() {
        std::wstring s;
        for (WORD ch = Get<WORD>(); m_ok && ch != 0; ch = Get<WORD>())
            s.push_back(static_cast<wchar_t>(ch));
        return s;
    }
    // sz_Or_Ord: empty, an ordinal (returned as "#n"), or a string.
    std::wstring StringOrOrdinal() {
        const WORD first = Get<WORD>();
        if (first == 0) return {};
        if (first == 0xFFFF) return L"#" + std::to_wstring(Get<WORD>());
        std::wstring s(1, static_cast<wchar_t>(first));
        return s + String();
    }
    void AlignDword() { m_pos = (m_pos + 3) & ~size_t{3}; }
    void Skip(size_t n) { m_pos += n; }

  private:
    const BYTE* m_p;
    size_t m_n;
    size_t m_pos = 0;
    bool m_ok = true;
};

std::wstring PredefinedClass(const std::wstring& cls) {
    if (cls == L"#128") return L"Button";
    if (cls == L"#129") return L"Edit";
    if (cls == L"#130") return L"Static";
    if (cls == L"#131") return L"ListBox";
    if (cls == L"#132") return L"ScrollBar";
    if (cls == L"#133") return L"ComboBox";
    return cls;
}

std::vector<BYTE> TemplateBytes(const std::wstring& exePath, int id, LANGID language) {
    Module module(exePath);
    if (module.Get() == nullptr) return {};
    HRSRC res = ::FindResourceExW(module.Get(), MAKEINTRESOURCEW(5) /* RT_DIALOG */,
                                  MAKEINTRESOURCEW(id), language);
    if (res == nullptr) return {};
    HGLOBAL data = ::LoadResource(module.Get(), res);
    const auto* bytes = static_cast<const BYTE*>(::LockResource(data));
    if (bytes == nullptr) return {};
    return std::vector<BYTE>(bytes, bytes + ::SizeofResource(module.Get(), res));
}

INT_PTR CALLBACK InertDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

}  // namespace

std::optional<DialogTemplate> LoadDialogTemplate(const std::wstring& exePath, int id,
                                                 LANGID language) {
    const std::vector<BYTE> bytes = TemplateBytes(exePath, id, language);
    if (bytes.empty()) return std::nullopt;
    Reader r(bytes.data(), bytes.size());

    DialogTemplate t;
    t.version = r.Get<WORD>();
    t.signature = r.Get<WORD>();
    if (t.version != 1 || t.signature != 0xFFFF) return std::nullopt;
    r.Get<DWORD>();  // help id
    t.exStyle = r.Get<DWORD>();
    t.style = r.Get<DWORD>();
    const WORD count = r.Get<WORD>();
    t.x = r.Get<short>();
    t.y = r.Get<short>();
    t.cx = r.Get<short>();
    t.cy = r.Get<short>();
    t.hasMenu = !r.StringOrOrdinal().empty();
    t.hasClass = !r.StringOrOrdinal().empty();
    t.caption = r.String();
    if (t.style & (DS_SETFONT | DS_SHELLFONT)) {
        t.pointSize = r.Get<WORD>();
        t.weight = r.Get<WORD>();
        t.italic = r.Get<BYTE>();
        t.charset = r.Get<BYTE>();
        t.typeface = r.String();
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        r.AlignDword();
        TemplateItem item;
        r.Get<DWORD>();  // help id
        item.exStyle = r.Get<DWORD>();
        item.style = r.Get<DWORD>();
        item.x = r.Get<short>();
        item.y = r.Get<short>();
        item.cx = r.Get<short>();
        item.cy = r.Get<short>();
        item.id = static_cast<int>(r.Get<DWORD>());
        item.cls = PredefinedClass(r.StringOrOrdinal());
        item.text = r.StringOrOrdinal();
        r.Skip(r.Get<WORD>());  // creation data
        t.items.push_back(item);
    }
    if (!r.ok()) return std::nullopt;
    return t;
}

DialogUnitMapper::DialogUnitMapper(const std::wstring& exePath, int id, LANGID language) {
    std::vector<BYTE> bytes = TemplateBytes(exePath, id, language);
    constexpr size_t kStyleOffset = 12;  // dlgVer, signature, helpID, exStyle
    if (bytes.size() < kStyleOffset + 4) return;
    DWORD style = 0;
    std::memcpy(&style, bytes.data() + kStyleOffset, 4);
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(bytes.data() + kStyleOffset, &style, 4);
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    m_dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                            reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                            nullptr, &InertDialogProc, 0);
}

DialogUnitMapper::~DialogUnitMapper() {
    if (m_dialog != nullptr) ::DestroyWindow(m_dialog);
}

RECT DialogUnitMapper::Map(RECT du) const {
    ::MapDialogRect(m_dialog, &du);
    return du;
}

}  // namespace gui
