#include "lib/app.hpp"

int main() { return ulvo::run(); }
