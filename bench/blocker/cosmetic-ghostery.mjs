// Run from a copy of the filter benchmark folder (npm ci there):
//   node cosmetic-ghostery.mjs lists/easylist.txt,lists/easyprivacy.txt hosts.txt > ghostery.jsonl
// and compare with velko-filter-bench ... --cosmetic hosts.txt.
// Ghostery's per-site element-hiding selectors for each host of a file (one host a line),
// one JSON line per host: {"host": ..., "selectors": [...]} sorted, the site's own rules
// (hostname-constrained hides, minus the unhides that hold there), no generic rules.
import { readFileSync } from 'node:fs';
import { FiltersEngine } from '@ghostery/adblocker';
import { getDomain } from 'tldts-experimental';

const [listsArg, hostsFile] = process.argv.slice(2);
const text = listsArg.split(',').map((p) => readFileSync(p, 'utf8')).join('\n');
const engine = FiltersEngine.parse(text, { loadCosmeticFilters: true, loadNetworkFilters: false });
const hosts = readFileSync(hostsFile, 'utf8').split('\n').map((h) => h.trim()).filter(Boolean);
let total = 0n;
for (const hostname of hosts) {
  const t0 = process.hrtime.bigint();
  const { filters, unhides } = engine.cosmetics.getCosmeticsFilters({
    domain: getDomain(hostname) || hostname, hostname, classes: [], hrefs: [], ids: [],
    allowGenericHides: false, allowSpecificHides: true, getRulesFromDOM: false, getRulesFromHostname: true,
  });
  total += process.hrtime.bigint() - t0;
  const unhidden = new Set(unhides.map((f) => f.getSelector()));
  const sels = new Set();
  for (const f of filters) {
    if (f.isScriptInject() || !f.hasHostnameConstraint() || f.isUnhide()) continue;
    const s = f.getSelector();
    if (!unhidden.has(s)) sels.add(s);
  }
  console.log(JSON.stringify({ host: hostname, selectors: [...sels].sort() }));
}
console.error(`lookup_ns_mean=${Number(total / BigInt(hosts.length || 1))}`);
