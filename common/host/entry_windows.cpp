// The entry point on Windows: the arguments come as UTF-16 and are handed
// on as UTF-8.
#include "host/entry.h"
#include "host/host.h"
#include "host/host_windows.h"

#include <string>
#include <vector>

int wmain(int argc, wchar_t* argv[])
{
    std::vector<std::string> utf8;
    std::vector<const char*> pointers;
    try {
        utf8.reserve(static_cast<std::size_t>(argc));
        for (int i = 0; i < argc; ++i)
            utf8.push_back(host::narrow(argv[i]));
        for (const std::string& a : utf8)
            pointers.push_back(a.c_str());
        pointers.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        // The program's name is in the arguments that could not be had.
        std::string ignored;
        host::write(host::stream::error, "out of memory\n", 14, ignored);
        return 2;
    }
    return program_main(argc, pointers.data());
}
