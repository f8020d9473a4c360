// Reports what the exported available_parallelism says, on descriptor 9:
// "ok N" or "err KIND".
#include <unistd.h>

#include <string>

#include "zel/system/thread/parallelism.hpp"

int main() {
    zel::io::IoResult<zel::usize> r = zel::thread::functions::available_parallelism();
    std::string line =
        r.is_ok() ? "ok " + std::to_string(r.value()) : "err " + std::to_string(static_cast<int>(r.error().kind()));
    line += "\n";
    return write(9, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}
