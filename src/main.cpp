#include "lib/app.hpp"

int main() { ulvo::run(); }
