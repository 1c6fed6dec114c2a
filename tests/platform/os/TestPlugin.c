/* A tiny library that the library tests load by its absolute path. */
int kestra_test_add(int a, int b) {
  return a + b;
}
