// Ends by an access violation. The Windows test run counts it as failed: a runner that let a
// crashing test pass would hide every crash of the real ones.
int main() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
