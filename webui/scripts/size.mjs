// Prints the size of every file of the built page, as it is and as its
// compressed copy, and fails when the page as a whole, before compression,
// is over its budget.
import { existsSync, statSync } from 'node:fs';
import { relative } from 'node:path';
import { files } from './compressed-copies.mjs';

const BUDGET = 300 * 1000;
const root = new URL('../dist/', import.meta.url).pathname;

let list;
try {
  list = files(root).filter((path) => !path.endsWith('.gz'));
} catch {
  console.error(`No built page in ${root}: run "npm run build" first.`);
  process.exit(2);
}
let total = 0;
let compressed = 0;
const column = (n) => String(n).padStart(9);
console.log(`${column('bytes')}  ${column('gzip')}`);
for (const path of list.sort()) {
  const size = statSync(path).size;
  const gz = existsSync(`${path}.gz`) ? statSync(`${path}.gz`).size : size;
  total += size;
  compressed += gz;
  console.log(`${column(size)}  ${column(gz)}  ${relative(root, path)}`);
}
console.log(`${column(total)}  ${column(compressed)}  in all (budget ${BUDGET} before compression)`);
if (total > BUDGET) {
  console.error(`The page is ${total - BUDGET} bytes over its budget.`);
  process.exit(1);
}
