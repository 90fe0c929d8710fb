// A memory stream a printer writes into, for tests that read what a printer
// wrote; text() answers everything written so far, and the printer may go on
// writing into the same stream (closed, and its buffer freed, when the
// capture goes, also when an assertion leaves the test early).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

class captured {
public:
    captured() : f_(open_memstream(&buf_, &len_)) {}
    ~captured()
    {
        close();
        std::free(buf_);
    }
    captured(const captured &) = delete;
    captured &operator=(const captured &) = delete;
    FILE *out() { return f_; }
    std::string text()
    {
        if (f_)
            std::fflush(f_);
        return std::string(buf_ ? buf_ : "", len_);
    }

private:
    void close()
    {
        if (f_)
            std::fclose(f_);
        f_ = nullptr;
    }
    FILE *f_;
    char *buf_ = nullptr;
    size_t len_ = 0;
};

// Everything print(FILE *) wrote into a fresh capture.
template <class Print>
std::string printed_by(Print &&print)
{
    captured c;
    print(c.out());
    return c.text();
}

} // namespace testsupport
