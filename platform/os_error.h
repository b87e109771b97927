// The operating system's reason for a failed call (errno, or GetLastError()
// on Windows), kept as a value so that it can be reported later and on
// another thread.
#pragma once

#include <string>

namespace platform {

class OsError {
  public:
    OsError() = default;
    explicit OsError(unsigned long code) : m_code(code) {}
    // The calling thread's last error; call it right after the failing call.
    static OsError Last();

    bool IsSet() const { return m_code != 0; }
    unsigned long Code() const { return m_code; }
    // The name was taken (EEXIST, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS).
    bool IsAlreadyExists() const;
    // A pipe's reader went away (EPIPE; ERROR_NO_DATA and its kin).
    bool IsBrokenPipe() const;
    // The system's own text for it, in UTF-8 without a final full stop
    // ("Permission denied"); empty when no error is set.
    std::string Text() const;

  private:
    unsigned long m_code = 0;
};

}  // namespace platform
