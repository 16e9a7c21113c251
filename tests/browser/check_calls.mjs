// Every call of the generated call catalogue must have its place in one of the
// page's views, not only in the console, and each of its families must be one
// the console groups by.
//
//   node check_calls.mjs <source folder> <tolvi-calls.json>
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const [source, cataloguePath] = process.argv.slice(2);
if (!source || !cataloguePath) {
  console.error('usage: node check_calls.mjs <source folder> <tolvi-calls.json>');
  process.exit(2);
}
const problems = [];
const catalogue = JSON.parse(readFileSync(cataloguePath, 'utf8'));
const listed = catalogue.calls.map((c) => c.name);
if (listed.length !== 87) problems.push(`the catalogue lists ${listed.length} calls, not 87`);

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
// The console groups the calls by the catalogue's own families.
const console_ = readFileSync(join(src, 'views/console.tsx'), 'utf8');
if (!console_.includes('catalogue.families')) problems.push('the console does not group the calls by the catalogue\'s families');
for (const c of catalogue.calls) {
  if (!catalogue.families.some((f) => f.name === c.family)) problems.push(`the call ${c.name} is in no family of the catalogue`);
}

if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`every one of the ${listed.length} calls of the catalogue has its view`);
