// veltrax: bibliometric analysis of a Web of Science download.
// Takes no options and works in the current directory.
#include "overlay/veltrax.hpp"

int main() { return vx::run_program(); }
