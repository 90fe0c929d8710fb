#!/usr/bin/env python3
"""Each function of the library is declared in the header of the file that
defines it, so its file name tells where it lives: hal_brx_x.h declares what
hal_brx_x.cpp defines; a module's private header (hal_brx_<module>_private.h,
_internal.h or _int.h) declares helpers that the module's files share.  And
no two backend headers include each other, directly or through others.

  rooms_check.py SRC OBJECT...

SRC is the source tree, the OBJECTs are the library's compiled sources: what
each object defines (nm) says which file defines a function; the headers are
read for their declarations (a light reader tuned to the house style, which
also expands the function-like macros the headers use to declare).  Fails
naming every declaration outside its room and every include circle."""
import collections
import os
import re
import subprocess
import sys

# Headers that may declare functions of other files, and why.
ALLOWED = {
    # The chip hook macro header: the hooks of every chip, declared in one
    # place for the code that picks a chip's hooks.
    'backend/brx/core/hal_brx_chip.h',
    # The BACKEND module's record: the module framework includes the daemon's
    # hal_brx_backend.h, so the module's declarations cannot live there.
    'backend/brx/core/hal_brx_backend_module.h',
}

KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'alignof', 'alignas', 'decltype',
            'static_assert', 'void', 'int', 'char', 'bool', 'unsigned', 'signed', 'long', 'short',
            'float', 'double', 'auto', 'operator', 'typedef', 'using', 'template', 'namespace',
            'struct', 'class', 'enum', 'union', 'new', 'delete'}
ATTR_RE = re.compile(r'__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)|\[\[[^\]]*\]\]')
INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
DEFINE_RE = re.compile(r'^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)\(([^)]*)\)((?:[^\n]*\\\n)*[^\n]*)', re.M)


def blank(s):
    return re.sub(r'[^\n]', ' ', s)


def strip(text):
    """Comments and literal contents become blanks; every offset stays."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(blank(text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(')' + m.group(1) + '"', i) + len(m.group(1)) + 2 if m else i + 2
            out.append('""' + blank(text[i + 2:end]))
            i = end
        elif c == '"' or (c == "'" and not (i and (text[i - 1].isalnum() or text[i - 1] == '_'))):
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            body = text[i + 1:j]
            out.append(c + (body if body in ('C', 'C++') else ' ' * len(body)) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)[:n]


def drop_preprocessor(text):
    out, cont = [], False
    for line in text.split('\n'):
        if cont or line.lstrip().startswith('#'):
            cont = line.rstrip().endswith('\\')
            out.append(' ' * len(line))
        else:
            out.append(line)
    return '\n'.join(out)


def split_name(head):
    """(qualified name, what stands before it, the rest) of a function-like head, or None."""
    depth = 0
    for i, ch in enumerate(head):
        if ch == '(' and depth == 0:
            before = head[:i].rstrip()
            m = re.search(r'((?:[A-Za-z_]\w*\s*::\s*)*~?[A-Za-z_]\w*)$', before)
            if not m:
                return None
            return re.sub(r'\s', '', m.group(1)), before[:m.start()].strip(), head[i:]
        if ch in '(<':
            depth += 1
        elif ch in ')>':
            depth -= 1
        elif ch == '=' and depth == 0:
            return None
    return None


def balanced_end(text, i):
    """Offset just past the parenthesis group opening at text[i]."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == '(':
            depth += 1
        elif text[j] == ')':
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


LEADING_MACRO = re.compile(r'\s*([A-Z][A-Z0-9_]*)\s*(?=\()')


class Statement:
    __slots__ = ('kind', 'name', 'start', 'end', 'context', 'args')

    def __init__(self, kind, name, start, end, context, args=None):
        self.kind, self.name, self.start, self.end, self.context, self.args = kind, name, start, end, context, args


def scan(raw):
    """Top-level statements of a source: declarations ('decl'), definitions
    ('def', with 'inline' ones as 'inline'), macro invocations ('macro').
    Offsets are into raw; context is the tuple of enclosing blocks
    ('C' for extern "C", a namespace name, '' for an unnamed namespace)."""
    text = drop_preprocessor(strip(raw))
    text = re.sub(r'extern\s*"C"', lambda m: 'extern_C' + '_' * (len(m.group(0)) - 8), text)
    out = []
    stack = []  # (kind, name, parts): kind ns | extc | opaque
    n = len(text)
    i = start = 0

    def context():
        return tuple('C' if k == 'extc' else nm for k, nm, _ in stack)

    def skip_body(j):
        depth = 1
        j += 1
        while j < n and depth:
            if text[j] == '{':
                depth += 1
            elif text[j] == '}':
                depth -= 1
            j += 1
        return j

    def peel(s):
        """Leading macro invocations of the statement at s (no ';' of their own)."""
        while True:
            m = LEADING_MACRO.match(text, s)
            if not m:
                return s
            e = balanced_end(text, m.end())
            rest = text[e:i].strip()
            if not rest or rest[0] in ';{' or not re.match(r'[A-Za-z_\[]', rest):
                return s
            out.append(Statement('macro', m.group(1), s + len(m.group(0)) - len(m.group(0).lstrip()),
                                 e, context(), text[m.end() + 1:e - 1]))
            s = e

    def head_at(s):
        return ' '.join(ATTR_RE.sub(' ', text[s:i]).split())

    def lead(s):
        return s + len(text[s:i]) - len(text[s:i].lstrip())

    while i < n:
        c = text[i]
        opaque = bool(stack) and stack[-1][0] == 'opaque'
        if c == ';' and not opaque:
            s = peel(start)
            h = head_at(s)
            m = LEADING_MACRO.match(h)
            if m and h[m.end():].startswith('(') and balanced_end(h, m.end()) == len(h):
                out.append(Statement('macro', m.group(1), lead(s), i + 1, context(), h[m.end() + 1:-1]))
            else:
                r = classify(h)
                if r and ' static ' not in ' ' + r[1] + ' ' and ')' in h:
                    out.append(Statement('decl', r[0], lead(s), i + 1, context()))
            start = i = i + 1
            continue
        if c == '{':
            if opaque:
                stack.append(('opaque', '', 1))
                i += 1
                continue
            s = peel(start)
            h = head_at(s)
            m = re.fullmatch(r'(?:inline )?namespace ?([\w:]*)', h)
            if m:
                parts = m.group(1).split('::') if m.group(1) else ['']
                for p in parts:
                    stack.append(('ns', p, len(parts)))
                start = i = i + 1
                continue
            if re.fullmatch(r'extern_C_*', h):
                stack.append(('extc', '', 1))
                start = i = i + 1
                continue
            mm = LEADING_MACRO.match(h)
            if mm and h[mm.end():].startswith('(') and balanced_end(h, mm.end()) == len(h):
                # a macro with a body of its own: MACRO(args) { ... }
                j = skip_body(i)
                start = i = j
                continue
            if re.search(r'\)\s*(const\s*)?(noexcept\s*)?(override\s*)?(->\s*[\w:<>*& ]+)?$', h) and '=' not in h.split('(')[0]:
                r = classify(h)
                if r:
                    words = r[1].split()
                    kind = 'inline' if ('inline' in words or 'constexpr' in words) else 'def'
                    if 'static' not in words:
                        out.append(Statement(kind, r[0], lead(s), None, context()))
                j = skip_body(i)
                if r:
                    out[-1].end = j if out and out[-1].end is None else out[-1].end
                start = i = j
                continue
            stack.append(('opaque', '', 1))
            i += 1
            continue
        if c == '}':
            if stack:
                kind, _, parts = stack.pop()
                if kind == 'ns':
                    for _ in range(parts - 1):
                        stack.pop()
                if kind != 'opaque':
                    start = i + 1
            i += 1
            continue
        i += 1
    for st in out:
        if st.end is None:
            st.end = st.start
    return out


def classify(h):
    """(name, what stands before it) of a function declaration or definition head."""
    if not h or h.startswith(('typedef ', 'using ', 'template', 'static_assert', 'friend ')):
        return None
    r = split_name(h)
    if not r:
        return None
    name, prefix, rest = r
    if name.split('::')[-1] in KEYWORDS or 'operator' in name:
        return None
    if not prefix.replace('*', ' ').replace('&', ' ').split() and not name.split('::')[-1].startswith('~'):
        return None
    if rest.startswith(('(*', '(&')):
        return None
    return name, prefix


def qualified(st):
    if st.name.startswith('::'):
        return st.name[2:]
    if any(c == '' for c in st.context):
        return None  # internal linkage
    ns = [c for c in st.context if c != 'C']
    return '::'.join(ns + [st.name])


# ---- macros that declare -------------------------------------------------

def macro_table(sources):
    macros = {}
    for path, raw in sources.items():
        if path.endswith('.h'):
            for m in DEFINE_RE.finditer(raw):
                params = [p.strip() for p in m.group(2).split(',') if p.strip()]
                macros[m.group(1)] = (params, m.group(3).replace('\\\n', '\n'))
    return macros


def expand(macros, name, args):
    params, body = macros[name]
    values, depth, cur = [], 0, ''
    for ch in args:
        if ch == ',' and depth == 0:
            values.append(cur.strip())
            cur = ''
            continue
        depth += ch in '(<'
        depth -= ch in ')>'
        cur += ch
    values.append(cur.strip())
    if len(values) != len(params):
        return ''
    env = dict(zip(params, values))
    body = re.sub(r'\s*##\s*', '##', body)
    body = re.sub(r'[A-Za-z_]\w*', lambda m: env.get(m.group(0), m.group(0)), body)
    return body.replace('##', '')


# ---- the checks ----------------------------------------------------------

def defined_by_objects(objects):
    """qualified function name -> set of source files (backend/...) defining it."""
    where = collections.defaultdict(set)
    out = subprocess.run(['nm', '-A', '-g', '-C', '--defined-only'] + objects,
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        m = re.match(r'(.*\.o):[0-9a-fA-F]* (\w) (.*)$', line)
        if not m:
            continue
        obj, parts = m.group(1), [None, m.group(2), m.group(3)]
        # T: code; W (inline and template code) is defined where it is declared
        if len(parts) < 3 or parts[1] != 'T':
            continue
        m = re.search(r'\.dir/(.*)\.o$', obj.replace(os.sep, '/'))
        if not m:
            continue
        sym = parts[2]
        name = sym.split('(')[0].strip() if '(' in sym else sym
        where[name].add('backend/' + m.group(1))
    return where


def own_file(header, source):
    hstem, sstem = os.path.splitext(header)[0], os.path.splitext(source)[0]
    if hstem == sstem:
        return True
    # A chip's folder is one room: its header declares (one macro line per
    # hook family) the hooks that the chip's files define.
    folder = os.path.dirname(hstem)
    if os.path.basename(hstem) == 'hal_brx_' + os.path.basename(folder) and os.path.dirname(sstem) == folder:
        return True
    m = re.match(r'(.*)_(private|internal|int)$', hstem)
    return bool(m) and os.path.dirname(hstem) == os.path.dirname(sstem) and \
        os.path.basename(sstem).startswith(os.path.basename(m.group(1)))


def header_declarations(sources, macros):
    """(header, qualified name, Statement) of every declaration in the headers."""
    out = []
    for path, raw in sorted(sources.items()):
        if not path.endswith('.h'):
            continue
        for st in scan(raw):
            if st.kind == 'decl':
                q = qualified(st)
                if q:
                    out.append((path, q, st))
            elif st.kind == 'macro' and st.name in macros:
                for inner in scan(expand(macros, st.name, st.args)):
                    if inner.kind == 'decl':
                        inner.context = st.context + inner.context
                        q = qualified(inner)
                        if q:
                            out.append((path, q, st))
    return out


def misplaced(sources, defined):
    macros = macro_table(sources)
    bad = []
    for header, name, st in header_declarations(sources, macros):
        files = defined.get(name)
        if not files or header in ALLOWED:
            continue
        if any(own_file(header, f) for f in files):
            continue
        bad.append((header, raw_line(sources[header], st.start), name, sorted(files), st))
    return bad


def raw_line(raw, offset):
    return raw.count('\n', 0, offset) + 1


def include_circles(sources):
    headers = {p for p in sources if p.endswith('.h')}
    graph = {}
    for h in headers:
        graph[h] = []
        for inc in INCLUDE_RE.findall(sources[h]):
            for base in (os.path.dirname(h), 'backend/brx', 'backend/shared', ''):
                p = os.path.normpath(os.path.join(base, inc))
                if p in headers:
                    graph[h].append(p)
                    break
    index, low, stack, on, circles = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        work = [(v, iter(sorted(graph[v])))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        while work:
            node, it = work[-1]
            nxt = next(it, None)
            if nxt is not None:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                elif nxt in on:
                    low[node] = min(low[node], index[nxt])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp.append(w)
                    if w == node:
                        break
                if len(comp) > 1 or node in graph[node]:
                    circles.append(sorted(comp))

    for h in sorted(headers):
        if h not in index:
            visit(h)
    return circles


def read_sources(src):
    sources = {}
    for base, _, names in os.walk(os.path.join(src, 'backend')):
        for nm in names:
            if nm.endswith(('.h', '.cpp')):
                p = os.path.join(base, nm)
                with open(p, encoding='utf-8', errors='replace') as f:
                    sources[os.path.relpath(p, src).replace(os.sep, '/')] = f.read()
    return sources


def main(argv):
    args = argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    src, objects = args[0], [o for a in args[1:] for o in a.split(';') if o]
    sources = read_sources(src)
    bad = misplaced(sources, defined_by_objects(objects))
    circles = include_circles(sources)
    for header, line, name, files, _ in bad:
        print(f'{header}:{line}: {name} is defined in {", ".join(files)}: declare it in that file\'s header')
    for c in circles:
        print('headers include each other: ' + ' -> '.join(c))
    if bad or circles:
        print(f'{len(bad)} declarations outside their room, {len(circles)} include circles '
              '(scripts/rooms_move.py moves declarations to their rooms)')
        return 1
    print('every declaration sits beside its definition; no include circle')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
