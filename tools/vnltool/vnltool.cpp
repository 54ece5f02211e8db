// vnltool: inspects what the database engine does, from the command line.
#include <cstdio>
#include <cstring>

static int Usage() {
  std::puts("usage: vnltool <command> [arguments]\n"
            "commands:\n"
            "  help            this text");
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "help") == 0) return Usage();
  std::fprintf(stderr, "vnltool: unknown command '%s'\n", argv[1]);
  return 2;
}
