// orvel-probe: drives liborvel's objects from the shell for tests. One subcommand per source file; this main only
// dispatches.
#include <cstdio>
#include <cstring>

int ProbeJson(int argc, char **argv);

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "json") == 0) {
        return ProbeJson(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "usage: orvel-probe json <document> <arguments>\n");
    return 2;
}
