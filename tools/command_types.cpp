// Prints the pages' generated modules (the commands' declarations from the native command table, the
// windows' labels from the window definitions): to standard output or, with a folder, into their files
// there (each only when it changed).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands/command.hpp"

int main(int argc, char** argv) {
  auto modules = vorn::commands::page_modules();
  if (argc < 2) {
    for (const auto& module : modules) std::cout << "// ---- " << module.file << "\n" << module.text;
    return 0;
  }
  for (const auto& module : modules) {
    auto path = std::filesystem::path(argv[1]) / module.file;
    std::ifstream in(path, std::ios::binary);
    std::stringstream old;
    old << in.rdbuf();
    if (in && old.str() == module.text) continue;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << module.text;
    out.close();
    if (!out) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
    std::cerr << "wrote " << path << "\n";
  }
  return 0;
}
