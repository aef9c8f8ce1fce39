// The entry point on POSIX systems: arguments are bytes already.
#include "host/entry.h"

int main(int argc, char* argv[])
{
    return program_main(argc, argv);
}
