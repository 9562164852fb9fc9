// persist_save_helper PATH PREFIX COUNT: opens the document at PATH, writes
// "ready" and waits for a line on stdin, then saves COUNT connections named
// PREFIX-0 … one save each, merging with whatever the other process saved.

#include <cstdio>
#include <iostream>
#include <string>

#include "doc/connections.hpp"
#include "vorn/ui/persist.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: persist_save_helper PATH PREFIX COUNT\n");
        return 2;
    }
    auto persisted = vorn::ui::persist::open_file(argv[1]);
    if (!persisted) {
        std::fprintf(stderr, "open: %s\n", persisted.error().message.c_str());
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string go;
    if (!std::getline(std::cin, go)) return 1;
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        ondrel::app::ConnectionProfile profile;
        profile.id = ondrel::uuid::Uuid::generate_v4();
        profile.name = std::string(argv[2]) + "-" + std::to_string(i);
        profile.host = "host";
        profile.port = 22;
        ondrel::doc::upsert_connection(persisted->document(), profile);
        if (auto saved = persisted->save(); !saved) {
            std::fprintf(stderr, "save: %s\n", saved.error().message.c_str());
            return 1;
        }
    }
    return 0;
}
