#include "driver.h"
#include "listing.h"

int main(int argc, char* argv[])
{
    return for_each_match(
        argc, argv, list_file,
        {"nestlist", "List C source with the brace, parenthesis and bracket depths of each line."});
}
