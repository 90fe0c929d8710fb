// A memory stream a printer writes into, for tests that read what a printer
// wrote; text() closes the stream once and answers everything written.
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
        close();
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

} // namespace testsupport
