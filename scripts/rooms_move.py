#!/usr/bin/env python3
"""Moves each declaration that sits in another file's header into the header
of the file that defines it (made when missing, headed by the source's own
opening comment, with the includes the moved declarations' types need), and
adds that header to every file that uses one of the moved names.  Which file
defines a function comes from the built objects (tests/lint/rooms_check.py).

  scripts/rooms_move.py [AREA] [--dry] [--build=DIR]

AREA limits the move to headers or defining files whose path matches the
regular expression (for example 'hal_brx_port'); DIR is the build tree with
the library's objects (build-test).  Run from the source tree, then build
and run the suites."""
import collections
import glob
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'lint'))
import rooms_check as rc  # noqa: E402

def rel_include(frm, hdr):
    # Inside the library a header of the same folder is named bare, any other
    # by its path under backend/brx (the include root), as the sources do.
    if frm.startswith('backend/'):
        if os.path.dirname(frm) == os.path.dirname(hdr):
            return os.path.basename(hdr)
        if hdr.startswith('backend/brx/'):
            return os.path.relpath(hdr, 'backend/brx')
        return os.path.relpath(hdr, os.path.dirname(frm))
    return hdr

def resolves(frm, inc, hdr):
    for base in (os.path.dirname(frm), 'backend/brx', 'backend/shared', ''):
        if os.path.normpath(os.path.join(base, inc)) == hdr:
            return True
    return False

def add_include(path, text, hdr, near=()):
    incs = rc.INCLUDE_RE.findall(text)
    if any(resolves(path, i, hdr) for i in incs):
        return text
    lines = text.split('\n')
    inc_lines = [i for i, l in enumerate(lines) if re.match(r'\s*#\s*include\s*"', l)]
    spelled = rel_include(path, hdr)
    if not path.startswith('backend/'):
        root = 'backend/shared' if os.path.dirname(hdr) == 'backend/shared' else 'backend/brx'
        bare = hdr.startswith(root + '/')
        near_spelled = [i for i in incs if any(resolves(path, i, n) for n in near)]
        if near_spelled:
            full = near_spelled[0].startswith('backend/')
        else:
            full = any(i.startswith('backend/') for i in incs) or not any(
                re.match(r'hal_(brx|sh)_', os.path.basename(i)) for i in incs)
        spelled = hdr if (full or not bare) else os.path.relpath(hdr, root)
    new = f'#include "{spelled}"'
    pos = None
    for i in inc_lines:
        m = re.match(r'\s*#\s*include\s*"([^"]+)"', lines[i])
        if m and any(resolves(path, m.group(1), n) for n in near):
            pos = i + 1
    if pos is None:
        if inc_lines:
            # the block of the file's backend includes, in name order where it is sorted
            block = [i for i in inc_lines if re.search(r'hal_(brx|sh)_', lines[i])] or inc_lines
            pos = block[-1] + 1
            for i in block:
                if lines[i] > new and i != block[0]:
                    pos = i
                    break
        else:
            pm = [i for i, l in enumerate(lines) if l.startswith('#pragma once')]
            pos = (pm[0] + 1) if pm else 0
            lines.insert(pos, '')
            pos += 1
    lines.insert(pos, new)
    return '\n'.join(lines)

def all_files():
    out = []
    for pat in ('backend/**/*.cpp', 'backend/**/*.h', 'tests/**/*.cpp', 'tests/**/*.h', 'tools/**/*.cpp',
                'tools/**/*.h', 'bench/**/*.cpp', 'bench/**/*.h'):
        out += glob.glob(pat, recursive=True)
    return sorted(set(out))

def include_where_used(hdr, names, near=(), exclude=()):
    rx = re.compile(r'\b(' + '|'.join(re.escape(n) for n in names) + r')\b')
    changed = []
    for p in all_files():
        if p == hdr or p in exclude:
            continue
        t = open(p).read()
        if rx.search(rc.strip(t)):
            nt = add_include(p, t, hdr, near)
            if nt != t:
                open(p, 'w').write(nt)
                changed.append(p)
    return changed


SRC = '.'
args = [a for a in sys.argv[1:] if not a.startswith('--')]
only = args[0] if args else None   # an area: regex on the header's or the defining file's path
dry = '--dry' in sys.argv
BUILD = next((a.split('=', 1)[1] for a in sys.argv if a.startswith('--build=')), 'build-test')

sources = rc.read_sources(SRC)
objs = glob.glob(BUILD + '/backend/CMakeFiles/halbrx_objects.dir/**/*.o', recursive=True)
defined = rc.defined_by_objects(objs)
bad = [b for b in rc.misplaced(sources, defined) if b[4].kind == 'decl']
if only:
    bad = [b for b in bad if re.search(only, b[0]) or re.search(only, b[3][0])]

def target_of(src):
    return os.path.splitext(src)[0] + '.h'

# ---- cut the declarations out of their headers -------------------------------
cuts = collections.defaultdict(list)   # header -> [(start_line_idx, end_line_idx_excl, name, target, context)]
skipped = []
for header, line, name, files, st in bad:
    if len(files) != 1:
        skipped.append((header, name, 'defined in several files')); continue
    raw = sources[header]
    lines = raw.split('\n')
    s_line = raw.count('\n', 0, st.start); e_line = raw.count('\n', 0, st.end - 1)
    # whole lines only
    before = lines[s_line][:st.start - (raw.rfind('\n', 0, st.start) + 1)]
    after = lines[e_line][st.end - (raw.rfind('\n', 0, st.end - 1) + 1):]
    if before.strip() or (after.strip() and not after.strip().startswith('//')):
        skipped.append((header, name, 'shares a line')); continue
    # attach the comment lines directly above
    k = s_line
    while k > 0:
        prev = lines[k - 1].strip()
        if prev.startswith('//') and not re.match(r'// -{3,}', prev):
            k -= 1
        elif prev.endswith('*/') and not re.match(r'/\* -{3,}', prev):
            j = k - 1
            while j >= 0 and '/*' not in lines[j]:
                j -= 1
            if j < 0 or not lines[j].strip().startswith('/*') or re.match(r'\s*/\* -{3,}', lines[j]):
                break
            k = j
        else:
            break
    cuts[header].append([k, e_line + 1, name, target_of(files[0]), st.context, s_line])

# a comment block shared by a run of declarations stays with the first one only
texts = collections.defaultdict(list)  # target -> [(context, text, from header)]
moved = collections.defaultdict(set)   # target -> names
origin = collections.defaultdict(set)  # target -> headers the decls came from
last_end = {}
for header, cl in cuts.items():
    lines = sources[header].split('\n')
    cl.sort()
    taken = set()
    for c in cl:
        k, e, name, tgt, ctx, s = c
        k = max(k, max([x for x in taken if x < s], default=-1) + 1) if any(x < s for x in taken) else k
        k = max(k, *(x + 1 for x in taken if x < s)) if taken else k
        rng = range(k, e)
        if any(x in taken for x in rng):
            rng = range(s, e)
        gap = bool(texts[tgt]) and last_end.get((header, tgt)) is not None and any(
            not lines[x].strip() for x in range(last_end[(header, tgt)], rng.start))
        last_end[(header, tgt)] = rng.stop
        taken.update(rng)
        texts[tgt].append((ctx, ('\n' if gap else '') + '\n'.join(lines[x] for x in rng)))
        moved[tgt].add(name)
        origin[tgt].add(header)
    newlines = [l for i, l in enumerate(lines) if i not in taken]
    out = '\n'.join(newlines)
    out = re.sub(r'\n{3,}', '\n\n', out)
    # an emptied section banner followed by a blank line and another banner or block end
    sources[header] = out

def open_ctx(ctx):
    o, c = [], []
    for x in ctx:
        if x == 'C':
            o.append('extern "C" {'); c.insert(0, '} // extern "C"')
        else:
            o.append(f'namespace {x} {{'); c.insert(0, f'}} // namespace {x}')
    return o, c

NO_INCLUDE = {'backend/brx/core/hal_brx_backend_slots.h', 'backend/brx/core/hal_brx_backend.h'}
def no_include(p):
    # the slot rows name functions only as text, and the slot compile checks
    # build each row header with no other header
    return p in NO_INCLUDE or re.match(r'backend/brx/\w+/hal_brx_backend_slots_\w+\.h$', p)

# ---- write the targets ----------------------------------------------------------
created = []
def type_names(h):
    t = rc.strip(sources[h])
    names = set(re.findall(r'\b(?:struct|class|enum|union)\s+(?:class\s+)?([A-Za-z_]\w*)\s*[{:]', t))
    names |= set(re.findall(r'typedef[^;]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*;', t))
    names |= set(re.findall(r'typedef[^;]*\(\s*\*\s*([A-Za-z_]\w*)\s*\)', t))
    names |= set(re.findall(r'using\s+([A-Za-z_]\w*)\s*=', t))
    names |= set(re.findall(r'#\s*define\s+([A-Za-z_]\w*)', sources[h]))
    return names
def lead_comment(cpp):
    try:
        t = open(cpp).read().split('\n')
    except OSError:
        return []
    out = []
    for l in t:
        if l.startswith('//'):
            out.append(l)
        else:
            break
    return out
for tgt, items in texts.items():
    used = set()
    for _, t in items:
        used |= set(re.findall(r'[A-Za-z_]\w*', rc.strip(t)))
    if tgt in sources:
        text = sources[tgt].rstrip('\n')
    else:
        cpp = os.path.splitext(tgt)[0] + '.cpp'
        com = lead_comment(cpp) or ['// What ' + os.path.basename(cpp) + ' offers the rest of the library.']
        text = '\n'.join(com) + '\n#pragma once'
        angle = []
        for h in sorted(origin[tgt]):
            for m in re.finditer(r'^#include <([^>]+)>', sources[h], re.M):
                if m.group(1) not in angle:
                    angle.append(m.group(1))
        if angle:
            text += '\n\n' + '\n'.join('#include <%s>' % a for a in angle)
        created.append(tgt)
    for h in sorted(origin[tgt]):
        if h != tgt and (used & type_names(h)):
            text = add_include(tgt, text, h)
    byctx = collections.OrderedDict()
    for ctx, t in items:
        byctx.setdefault(ctx, []).append(t)
    for ctx, ts in byctx.items():
        o, c = open_ctx(ctx)
        body = '\n'.join(ts)
        tl = text.split('\n')
        if c and len(c) == 1 and tl[-1].strip() == c[0]:
            text = '\n'.join(tl[:-1]).rstrip('\n') + '\n\n' + body + '\n\n' + c[0]
            continue
        text += '\n\n' + '\n'.join(o) + ('\n\n' if o else '') + body + ('\n\n' if c else '') + '\n'.join(c)
    sources[tgt] = text + '\n'

# ---- callers get the new header ----------------------------------------------------
others = {}
for p in all_files():
    if p not in sources:
        others[p] = open(p).read()
allfiles = dict(sources); allfiles.update(others)
changed = set(cuts) | set(texts)
tokens = {p: set(re.findall(r'[A-Za-z_]\w*', rc.strip(t))) for p, t in allfiles.items()}
for tgt, names in moved.items():
    short = {n.split('::')[-1] for n in names}
    for p in sorted(allfiles):
        if p == tgt or not (tokens[p] & short) or no_include(p):
            continue
        t = allfiles[p]
        nt = add_include(p, t, tgt, sorted(origin[tgt]))
        if nt != t:
            allfiles[p] = nt; changed.add(p)
            if p in sources: sources[p] = nt
for p in sorted(changed):
    if dry: print('would write', p); continue
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'w') as f: f.write(allfiles.get(p, sources.get(p)))
print('moved', sum(len(v) for v in moved.values()), 'declarations into', len(moved), 'headers; created', created)
print('skipped', skipped)
