// Lets a test executable exist before its area has tests.
