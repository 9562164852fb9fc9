#include <cstdio>

int main() {
    std::printf("ondrel %s\n", ONDREL_VERSION);
    return 0;
}
