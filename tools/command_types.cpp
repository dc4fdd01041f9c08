// Prints the pages' `Commands` declarations from the native command table, to standard output or,
// with a path, into that file (only when it changed).
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands/command.hpp"

int main(int argc, char** argv) {
  std::string text = vorn::commands::page_declarations();
  if (argc < 2) {
    std::cout << text;
    return 0;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream old;
  old << in.rdbuf();
  if (in && old.str() == text) return 0;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cerr << "wrote " << argv[1] << "\n";
  return 0;
}
