// kelvaro-results: lists, imports and forwards the results store.
#include <iostream>
#include <string>
#include <vector>

#include "store/results_tool.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return kelvaro::runResultsTool(args, std::cout, std::cerr);
}
