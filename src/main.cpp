#include "startup/app.hpp"

int main() { ulvo::run(); }
