// tessaly port mode file: prints a GB2312/ASCII text file on a dot-matrix
// printer as ESC/P bit images.
#include <iostream>
#include <string_view>
#include <vector>

#include "tessaly_run.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tessaly::run_tessaly(arguments, tessaly::builtin_glyph_tables(), std::cerr, std::cout);
}
