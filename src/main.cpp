#include <cstdio>

int main()
{
    std::printf("Quorvanta (%d-bit)\n", static_cast<int>(sizeof(void*) * 8));
    return 0;
}
