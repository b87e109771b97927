// CString: the system's path string. UTF-16 on Windows (what the wide Win32
// calls take), UTF-8 elsewhere. The dialog, the job and the command-line
// converter all pass paths in this one type.
#pragma once

#include <string>
#include <string_view>

// TCHAR_T is the character of a CString; TEXT_T("...") and TEXT_T('.') make
// a literal of it.
#ifdef _WIN32
using TCHAR_T = wchar_t;
#define TEXT_T(s) L##s
#else
using TCHAR_T = char;
#define TEXT_T(s) s
#endif

class CString {
  public:
    using Char = TCHAR_T;
    using String = std::basic_string<Char>;

    CString() = default;
    CString(const Char* s) : m_str(s ? s : TEXT_T("")) {}  // NOLINT: implicit like the Win32 type
    CString(String s) : m_str(std::move(s)) {}             // NOLINT
    CString(std::basic_string_view<Char> s) : m_str(s) {}  // NOLINT

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    const Char* GetString() const { return m_str.c_str(); }
    operator const Char*() const { return m_str.c_str(); }  // NOLINT

    // Index of the last occurrence of ch, or -1.
    int ReverseFind(Char ch) const {
        auto pos = m_str.rfind(ch);
        return pos == String::npos ? -1 : static_cast<int>(pos);
    }
    CString Left(int count) const { return CString(m_str.substr(0, static_cast<size_t>(count))); }

    CString& operator+=(const CString& other) {
        m_str += other.m_str;
        return *this;
    }
    CString& operator+=(const Char* s) {
        m_str += s;
        return *this;
    }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }

    const String& str() const { return m_str; }

  private:
    String m_str;
};
