#include "driver.h"
#include "report.h"

int main(int argc, char* argv[])
{
    return for_each_match(
        argc, argv, check_file,
        {"balance", "Say how many braces, parentheses and brackets each C source file lacks."});
}
