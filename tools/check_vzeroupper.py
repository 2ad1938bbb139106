#!/usr/bin/env python3
"""Checks that vector kernels leave the upper halves of the vector registers
clean before they return to code built for SSE.

A function that writes a ymm or zmm register leaves the upper state dirty;
on many processors the next SSE instruction then pays a transition (or
carries a false dependency on the whole register) until a vzeroupper or
vzeroall. The compiler inserts vzeroupper before returns and calls of the
functions it builds for AVX; this script reads the disassembly of object
files and follows each function's jumps, reporting every return, tail jump
and call that can be reached with dirty upper state.

usage: check_vzeroupper.py OBJECT_OR_FOLDER... (a folder: every .o under it;
exit status 1 when something is found)
"""
import os
import re
import subprocess
import sys

FUNC = re.compile(r'^([0-9a-f]+) <(\S+)>:$')
INSN = re.compile(r'^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$')
RELOC = re.compile(r'\s+[0-9a-f]+:\s+R_X86_64_\w+\s+(\S+?)(?:[-+]0x[0-9a-f]+)?$')
TARGET = re.compile(r'^([0-9a-f]+) <([^>+]+)(\+0x[0-9a-f]+)?>')
WIDE = re.compile(r'%[yz]mm\d+')


def functions(path):
    # Mangled names (one word each); relocations name the targets of calls
    # and jumps that leave the object file.
    out = subprocess.run(['objdump', '-dr', '--no-show-raw-insn', '-w', path], check=True, capture_output=True,
                         text=True).stdout
    name, insns = None, []
    for line in out.splitlines():
        m = FUNC.match(line)
        if m:
            if name is not None:
                yield name, insns
            name, insns = m.group(2), []
            continue
        m = INSN.match(line)
        if m and name is not None:
            op, ops = m.group(2), m.group(3)
            reloc = RELOC.search(ops)
            if reloc and op.split(',')[0] in ('jmp', 'call'):
                ops = f'0 <{reloc.group(1)}>'
            insns.append((int(m.group(1), 16), op, ops))
    if name is not None:
        yield name, insns


def check(name, insns):
    """Returns the exits reached with dirty upper state, as text lines."""
    if not any(WIDE.search(ops) for _, _, ops in insns):
        return []
    index = {addr: i for i, (addr, _, _) in enumerate(insns)}
    dirty = [False] * len(insns)
    work = [0]
    seen_clean = set()
    found = []

    def succ(i, state):
        addr, op, ops = insns[i]
        nexts = []
        base = op.split(',')[0]
        jump = base.startswith('j') or op in ('notrack', 'bnd')
        if op in ('ret', 'retq') or (op in ('bnd', 'rep') and ops.startswith('ret')):
            if state:
                found.append(f'  {addr:x}: return with dirty upper state')
            return nexts
        if op == 'ud2':
            return nexts
        if jump:
            text = ops.split(' ', 1)[1] if op in ('notrack', 'bnd') else ops
            t = TARGET.match(text)
            if t is None:
                if state:
                    found.append(f'  {addr:x}: indirect {op} {ops} with dirty upper state')
                return nexts
            target = int(t.group(1), 16)
            if target in index and t.group(2) == name:
                nexts.append(index[target])
            elif state:
                found.append(f'  {addr:x}: tail jump to {t.group(2)} with dirty upper state')
            if base == 'jmp':
                return nexts
        if op.startswith('call') and state:
            found.append(f'  {addr:x}: call {ops} with dirty upper state')
        if i + 1 < len(insns):
            nexts.append(i + 1)
        return nexts

    # Forward walk: a state reached dirty is never revisited clean, so each
    # instruction is visited at most twice.
    visited = {}
    stack = [(0, False)]
    while stack:
        i, state = stack.pop()
        if visited.get(i) is True or visited.get(i) is state:
            continue
        visited[i] = state or visited.get(i, False)
        _, op, ops = insns[i]
        if op in ('vzeroupper', 'vzeroall'):
            state = False
        elif WIDE.search(ops):
            state = True
        for n in succ(i, state):
            stack.append((n, state))
    return sorted(set(found))


def demangle(text):
    return subprocess.run(['c++filt'], input=text, check=True, capture_output=True, text=True).stdout


def objects(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, _, files in sorted(os.walk(path)):
                yield from (os.path.join(root, f) for f in sorted(files) if f.endswith('.o'))
        else:
            yield path


def main(paths):
    report = []
    for path in objects(paths):
        for name, insns in functions(path):
            found = check(name, insns)
            if found:
                report.append(f'{path}: {name}')
                report.extend(found)
    if report:
        print(demangle('\n'.join(report)), end='')
    return 1 if report else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
