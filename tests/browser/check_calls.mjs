// The page's call catalogue (webui/src/calls.json) must name exactly the calls
// of the service's call index (src/protocol/dispatcher.cpp), and every call
// must have its place in one of the page's views, not only in the console.
//
//   node check_calls.mjs <source folder>
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const source = process.argv[2];
if (!source) {
  console.error('usage: node check_calls.mjs <source folder>');
  process.exit(2);
}
const problems = [];

const dispatcher = readFileSync(join(source, 'src/protocol/dispatcher.cpp'), 'utf8');
const indexed = [...dispatcher.matchAll(/\{\s*"(Tolvi[A-Za-z0-9]+)"\s*,/g)].map((m) => m[1]);

const catalogue = JSON.parse(readFileSync(join(source, 'webui/src/calls.json'), 'utf8'));
const calls = catalogue.calls ?? [];
const listed = calls.map((c) => c.name);

function duplicates(names) {
  return names.filter((n, i) => names.indexOf(n) !== i);
}
if (indexed.length !== 87) problems.push(`the dispatcher's index holds ${indexed.length} names, not 87`);
if (listed.length !== 87) problems.push(`calls.json lists ${listed.length} calls, not 87`);
for (const n of duplicates(indexed)) problems.push(`the dispatcher indexes ${n} twice`);
for (const n of duplicates(listed)) problems.push(`calls.json lists ${n} twice`);
for (const n of indexed) if (!listed.includes(n)) problems.push(`calls.json lacks ${n}`);
for (const n of listed) if (!indexed.includes(n)) problems.push(`calls.json lists ${n}, which the service does not index`);

const kinds = new Set(['int', 'base64', 'readRequest']);
for (const c of calls) {
  if (typeof c.family !== 'string' || !c.family) problems.push(`${c.name} has no family`);
  if (!Array.isArray(c.params) || !Array.isArray(c.outs)) {
    problems.push(`${c.name} needs "params" and "outs" arrays`);
    continue;
  }
  for (const p of c.params) {
    if (typeof p.name !== 'string' || !kinds.has(p.kind)) problems.push(`${c.name}: bad parameter ${JSON.stringify(p)}`);
  }
  const names = c.params.map((p) => p.name);
  for (const n of duplicates(names)) problems.push(`${c.name} takes ${n} twice`);
}

// Each call appears as a quoted name in the page's code outside the console.
const src = join(source, 'webui/src');
function code(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return code(path);
    return /\.tsx?$/.test(e.name) && e.name !== 'console.tsx' ? [readFileSync(path, 'utf8')] : [];
  });
}
const text = code(src).join('\n');
for (const n of listed) {
  if (!text.includes(`'${n}'`) && !text.includes(`"${n}"`)) problems.push(`the page makes the call ${n} nowhere but in the console`);
}

if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`calls.json and the dispatcher agree on ${listed.length} calls; every call has its view`);
