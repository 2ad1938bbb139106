#!/usr/bin/env python3
"""Tests of check_vzeroupper.py on small functions compiled for AVX2 at test
time, with and without the compiler's vzeroupper: each case expects the check
to pass or to name the exit left dirty."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_vzeroupper  # noqa: E402

SOURCE = r'''
#include <immintrin.h>
extern void other(float *);
#define AVX2 __attribute__((target("avx2")))
AVX2 void add8(float *a, const float *b) {
  _mm256_storeu_ps(a, _mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)));
}
AVX2 void add8_then_tail_call(float *a, const float *b) {
  _mm256_storeu_ps(a, _mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)));
  other(a);
}
AVX2 float add8_then_call(float *a, const float *b) {
  _mm256_storeu_ps(a, _mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)));
  other(a);
  return a[0] * 2;
}
AVX2 void add4(float *a, const float *b) {
  _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_loadu_ps(b)));
}
AVX2 void add8_or_return(float *a, const float *b, int n) {
  if (n <= 0) return;
  _mm256_storeu_ps(a, _mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)));
}
'''

COMPILER = os.environ.get('CXX') or shutil.which('g++') or shutil.which('c++')


@unittest.skipIf(COMPILER is None, 'no C++ compiler')
class CheckVzeroupper(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        src = os.path.join(cls.dir, 'kernels.cpp')
        with open(src, 'w') as f:
            f.write(SOURCE)
        cls.objects = {}
        for name, flags in (('clean', ['-O2']), ('dirty', ['-O2', '-mno-vzeroupper'])):
            obj = os.path.join(cls.dir, name + '.o')
            subprocess.run([COMPILER, *flags, '-c', src, '-o', obj], check=True)
            cls.objects[name] = obj

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def found(self, build):
        return {name: check_vzeroupper.check(name, insns)
                for name, insns in check_vzeroupper.functions(self.objects[build])}

    def test_each_exit(self):
        dirty = self.found('dirty')
        cases = [
            # (function, the text each finding holds, or None for clean)
            ('_Z4add8PfPKf', 'return with dirty upper state'),
            ('_Z19add8_then_tail_callPfPKf', 'tail jump to _Z5otherPf'),
            ('_Z14add8_then_callPfPKf', 'call 0 <_Z5otherPf>'),
            ('_Z4add4PfPKf', None),
        ]
        for name, text in cases:
            with self.subTest(name=name):
                if text is None:
                    self.assertEqual(dirty[name], [])
                else:
                    self.assertTrue(any(text in line for line in dirty[name]), dirty[name])
        # The early return is reached clean, the other one dirty: one finding.
        self.assertEqual(len(dirty['_Z14add8_or_returnPfPKfi']), 1)

    def test_compiler_build_is_clean(self):
        self.assertEqual({name: found for name, found in self.found('clean').items() if found}, {})
        with contextlib.redirect_stdout(io.StringIO()) as report:
            self.assertEqual(check_vzeroupper.main([self.dir]), 1)  # the dirty object under the folder
            self.assertEqual(check_vzeroupper.main([self.objects['clean']]), 0)
        self.assertIn('dirty.o: add8(float*, float const*)', report.getvalue())
        self.assertNotIn('clean.o', report.getvalue())


if __name__ == '__main__':
    unittest.main()
