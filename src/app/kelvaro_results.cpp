// kelvaro-results: lists, imports and forwards the results store.
#include <iostream>

int main()
{
    std::cerr << "kelvaro-results: not built yet\n";
    return 1;
}
