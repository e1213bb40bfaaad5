/*
 * Program entry: returns kestrum::run's result as the process exit status.
 */
#include "app/run.hpp"

int main() { return kestrum::run(); }
