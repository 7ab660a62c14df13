// Writes the signalling schema of the media server as .proto files. The
// protocol package ships no .proto, only generated JavaScript whose message
// classes carry their field lists (number, name, kind, type, repeated,
// oneof); this walks the exported types of the models and signalling
// modules, and every type they reach, and prints them back as proto3.
//   node generate.mjs <output folder>
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, 'package.json'));
const protocolRoot = dirname(dirname(require.resolve('@livekit/protocol')));
const { proto3, ScalarType } = await import(pathToFileURL(require.resolve('@bufbuild/protobuf', { paths: [protocolRoot] })));

const modules = ['livekit_models_pb.js', 'livekit_rtc_pb.js'];
const out = process.argv[2];
if (!out) {
  console.error('usage: node generate.mjs <output folder>');
  process.exit(2);
}

// Well-known types are written under a package of our own: the lite runtime
// does not carry Google's, and only the wire form matters.
const wellKnown = 'google.protobuf.';
const ownWellKnown = 'livekit.wkt.';

const scalarNames = {
  [ScalarType.DOUBLE]: 'double', [ScalarType.FLOAT]: 'float', [ScalarType.INT64]: 'int64',
  [ScalarType.UINT64]: 'uint64', [ScalarType.INT32]: 'int32', [ScalarType.FIXED64]: 'fixed64',
  [ScalarType.FIXED32]: 'fixed32', [ScalarType.BOOL]: 'bool', [ScalarType.STRING]: 'string',
  [ScalarType.BYTES]: 'bytes', [ScalarType.UINT32]: 'uint32', [ScalarType.SFIXED32]: 'sfixed32',
  [ScalarType.SFIXED64]: 'sfixed64', [ScalarType.SINT32]: 'sint32', [ScalarType.SINT64]: 'sint64',
};

const messages = new Map();
const enums = new Map();

function enumInfo(e) {
  try {
    return proto3.getEnumType(e);
  } catch {
    return null;
  }
}

function visitEnum(e) {
  const info = enumInfo(e) ?? e;
  if (!info.typeName || enums.has(info.typeName)) return info.typeName;
  enums.set(info.typeName, info);
  return info.typeName;
}

function visitMessage(m) {
  if (messages.has(m.typeName)) return m.typeName;
  messages.set(m.typeName, m);
  for (const f of m.fields.list()) {
    if (f.kind === 'message') visitMessage(f.T);
    if (f.kind === 'enum') visitEnum(f.T);
    if (f.kind === 'map') {
      if (f.V.kind === 'message') visitMessage(f.V.T);
      if (f.V.kind === 'enum') visitEnum(f.V.T);
    }
  }
  return m.typeName;
}

for (const file of modules) {
  const mod = await import(pathToFileURL(join(protocolRoot, 'src', 'gen', file)));
  for (const value of Object.values(mod)) {
    if (typeof value === 'function' && value.typeName && value.fields) visitMessage(value);
    else if (value && typeof value === 'object' && enumInfo(value)) visitEnum(value);
  }
}

function renamed(typeName) {
  return typeName.startsWith(wellKnown) ? ownWellKnown + typeName.slice(wellKnown.length) : typeName;
}

// Types by package and nesting: "livekit.A.B" is B inside A when A is a
// message of the same package.
const all = [...messages.keys(), ...enums.keys()].map(renamed);
const byName = new Set(all);
function parentOf(name) {
  const i = name.lastIndexOf('.');
  const parent = name.slice(0, i);
  return byName.has(parent) ? parent : null;
}
function packageOf(name) {
  let n = name;
  while (parentOf(n)) n = parentOf(n);
  return n.slice(0, n.lastIndexOf('.'));
}

function typeRef(f) {
  switch (f.kind) {
    case 'scalar':
      return scalarNames[f.T];
    case 'enum':
      return '.' + renamed(enumInfo(f.T)?.typeName ?? f.T.typeName);
    case 'message':
      return '.' + renamed(f.T.typeName);
    default:
      throw new Error('unknown field kind ' + f.kind);
  }
}

function fieldLine(f, indent) {
  if (f.kind === 'map') {
    const value = f.V.kind === 'scalar' ? scalarNames[f.V.T] : typeRef({ kind: f.V.kind, T: f.V.T });
    return `${indent}map<${scalarNames[f.K]}, ${value}> ${f.name} = ${f.no};`;
  }
  const label = f.repeated ? 'repeated ' : f.opt ? 'optional ' : '';
  const packed = f.repeated && f.kind !== 'message' && f.packed === false ? ' [packed = false]' : '';
  return `${indent}${label}${typeRef(f)} ${f.name} = ${f.no}${packed};`;
}

function writeEnum(info, indent, lines) {
  const name = renamed(info.typeName);
  lines.push(`${indent}enum ${name.slice(name.lastIndexOf('.') + 1)} {`);
  for (const v of info.values) lines.push(`${indent}  ${v.name} = ${v.no};`);
  lines.push(`${indent}}`);
}

function writeMessage(m, indent, lines) {
  const name = renamed(m.typeName);
  lines.push(`${indent}message ${name.slice(name.lastIndexOf('.') + 1)} {`);
  const inner = indent + '  ';
  for (const [child, info] of enums) if (parentOf(renamed(child)) === name) writeEnum(info, inner, lines);
  for (const [child, mm] of messages) if (parentOf(renamed(child)) === name) writeMessage(mm, inner, lines);
  const oneofs = new Map();
  for (const f of m.fields.list()) {
    if (f.oneof) {
      if (!oneofs.has(f.oneof.name)) oneofs.set(f.oneof.name, []);
      oneofs.get(f.oneof.name).push(f);
    } else {
      lines.push(fieldLine(f, inner));
    }
  }
  for (const [oneof, fields] of oneofs) {
    lines.push(`${inner}oneof ${oneof} {`);
    for (const f of fields) lines.push(fieldLine(f, inner + '  '));
    lines.push(`${inner}}`);
  }
  lines.push(`${indent}}`);
}

const packages = new Map();
for (const name of all) {
  if (parentOf(name)) continue;
  const pkg = packageOf(name);
  if (!packages.has(pkg)) packages.set(pkg, []);
  packages.get(pkg).push(name);
}

// The packages whose types a package's messages name.
function referencedPackages(pkg) {
  const used = new Set();
  for (const [name, m] of messages) {
    if (packageOf(renamed(name)) !== pkg) continue;
    for (const f of m.fields.list()) {
      const t = f.kind === 'map' ? f.V : f;
      if (t.kind === 'message') used.add(packageOf(renamed(t.T.typeName)));
      if (t.kind === 'enum') used.add(packageOf(renamed(enumInfo(t.T)?.typeName ?? t.T.typeName)));
    }
  }
  used.delete(pkg);
  return [...used].sort();
}

mkdirSync(out, { recursive: true });
const files = [];
const fileOf = (pkg) => pkg.replaceAll('.', '_') + '.proto';
for (const [pkg, names] of [...packages].sort()) {
  const lines = ['// Generated by tools/livekit-proto from @livekit/protocol; do not edit.', 'syntax = "proto3";',
                 `package ${pkg};`, 'option optimize_for = LITE_RUNTIME;'];
  for (const other of referencedPackages(pkg)) lines.push(`import "${fileOf(other)}";`);
  lines.push('');
  for (const name of names.sort()) {
    const original = name.startsWith(ownWellKnown) ? wellKnown + name.slice(ownWellKnown.length) : name;
    if (messages.has(original)) writeMessage(messages.get(original), '', lines);
    else writeEnum(enums.get(original), '', lines);
  }
  writeFileSync(join(out, fileOf(pkg)), lines.join('\n') + '\n');
  files.push(fileOf(pkg));
}
console.log(files.join(' '));
process.exit(0);
