/* Four POSIX threads add into one atomic counter; the page learns how many distinct threads ran.
 * Built with emcc -pthread, it runs only where the page can share memory with workers. */
#include <emscripten.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>

enum { kThreads = 4, kAddsPerThread = 100000 };

static atomic_long total;
static pthread_t ids[kThreads];

static void* Work(void* slot) {
  *(pthread_t*)slot = pthread_self();
  for (int i = 0; i < kAddsPerThread; ++i) atomic_fetch_add(&total, 1);
  return NULL;
}

static int DistinctThreads(void) {
  int distinct = 0;
  for (int i = 0; i < kThreads; ++i) {
    int seen = 0;
    for (int j = 0; j < i; ++j) seen |= pthread_equal(ids[i], ids[j]);
    if (!seen && !pthread_equal(ids[i], pthread_self())) ++distinct;
  }
  return distinct;
}

int main(void) {
  pthread_t threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    if (pthread_create(&threads[i], NULL, Work, &ids[i]) != 0) {
      printf("threads: create failed\n");
      EM_ASM((window.threadsResult = {error : 'create failed'}));
      return 1;
    }
  }
  for (int i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);
  const long sum = atomic_load(&total);
  const int distinct = DistinctThreads();
  printf("threads: total=%ld distinct=%d\n", sum, distinct);
  EM_ASM((window.threadsResult = {total : $0, distinct : $1}), (int)sum, distinct);
  return 0;
}
