// Where libzel.so and the C++ runtime stand in the program's symbol lookup
// order, as "zel,stdc++" (the order the loader searches them in).
#pragma once

#include <link.h>

#include <cstring>
#include <string>

namespace zel_test {

inline std::string load_order() {
    std::string order;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& o = *static_cast<std::string*>(data);
            const char* slash = std::strrchr(info->dlpi_name, '/');
            const char* base = slash ? slash + 1 : info->dlpi_name;
            const char* tag = std::strncmp(base, "libzel.so", 9) == 0       ? "zel"
                              : std::strncmp(base, "libstdc++.so", 12) == 0 ? "stdc++"
                                                                            : nullptr;
            if (tag) o += (o.empty() ? "" : ",") + std::string(tag);
            return 0;
        },
        &order);
    return order;
}

}  // namespace zel_test
