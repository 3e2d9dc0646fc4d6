// A minimal Windows program that the test build signs with a throw-away certificate, to see
// the Authenticode check accept the pinned publisher and refuse any other.
int main() { return 0; }
