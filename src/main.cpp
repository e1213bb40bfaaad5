/*
 * Entry point: the process exits with whatever kestrum::run returns.
 */
#include "lib/run.hpp"

int main() { return kestrum::run(); }
