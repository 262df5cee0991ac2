// A program only for the resources linked into it: tests load it as data, and never run it.
int main() { return 0; }
