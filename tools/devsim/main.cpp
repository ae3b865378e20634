// The device simulator: not built yet.
int main() { return 2; }
