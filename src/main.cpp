#include "startup/app.hpp"

// Parses the command-line options and hands them to run.
int main(int argc, char** argv) { ulvo::run(ulvo::parse_launch_options(argc, argv)); }
