// Prints the size of every file of the built page and fails when the page
// as a whole, before compression, is over its budget.
import { readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const BUDGET = 300 * 1000;
const root = new URL('../dist/', import.meta.url).pathname;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

let list;
try {
  list = files(root);
} catch {
  console.error(`No built page in ${root}: run "npm run build" first.`);
  process.exit(2);
}
let total = 0;
for (const path of list.sort()) {
  const size = statSync(path).size;
  total += size;
  console.log(`${String(size).padStart(9)}  ${relative(root, path)}`);
}
console.log(`${String(total).padStart(9)}  in all (budget ${BUDGET})`);
if (total > BUDGET) {
  console.error(`The page is ${total - BUDGET} bytes over its budget.`);
  process.exit(1);
}
