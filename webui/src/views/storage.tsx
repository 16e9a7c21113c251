import { useState } from 'preact/hooks';
import { P } from '../api';
import { fromBase64, parseHex, parseInteger, toBase64, toHex } from '../bytes';
import { Card, Failure, forEachIndex, HexDump, HexField, IntField, Pending, useAction, useInts, useLoad } from '../ui';

// The service moves at most this many bytes in one call.
const MAX_TRANSFER = 262144;

// What a read or write would ask for, or why the page does not send it.
function range(size: number, offset: string, length: string): { offset: number; length: number } | string {
  let o: number;
  let n: number;
  try {
    o = parseInteger(offset);
    n = parseInteger(length);
  } catch (e) {
    return (e as Error).message;
  }
  if (o < 0 || n < 0) return 'Offset and length cannot be negative.';
  if (o + n > size) {
    return `The area holds ${size} bytes (offsets 0 to ${size - 1}): ${n} bytes from offset ${o} go past its end.`;
  }
  return { offset: o, length: n };
}

function Area({ storageNr, size }: { storageNr: number; size: number }) {
  const f = useInts({ offset: 0, dataLength: Math.min(Math.max(size, 0), 256), writeOffset: 0, writeLength: '' });
  const [hex, setHex] = useState('');
  const [shown, setShown] = useState<{ offset: number; bytes: Uint8Array } | null>(null);
  const [act, busy] = useAction();

  const readPlan = range(size, f.vals.offset, f.vals.dataLength);
  let bytes: Uint8Array | null = null;
  let hexError = '';
  try {
    bytes = parseHex(hex);
  } catch (e) {
    hexError = `Bytes: ${(e as Error).message}`;
  }
  // The length sent may exceed the bytes typed (the rest is written as
  // zeros), never fall short of them.
  const writeLength = f.vals.writeLength.trim() === '' ? String(bytes?.length ?? 0) : f.vals.writeLength;
  let writePlan = range(size, f.vals.writeOffset, writeLength);
  if (hexError) writePlan = hexError;
  else if (typeof writePlan !== 'string' && bytes && writePlan.length < bytes.length) {
    writePlan = `The length (${writePlan.length}) is shorter than the ${bytes.length} bytes typed.`;
  }

  const read = async (offset: number, dataLength: number) => {
    const r = await act(`Read area ${storageNr}`, (c) => c('TolviStorageRead', P({ storageNr, offset, dataLength })), true);
    if (r) setShown({ offset, bytes: fromBase64(r.get('data') as string | null) });
  };
  const write = async () => {
    if (typeof writePlan === 'string' || !bytes) return;
    const { offset, length } = writePlan;
    const data = bytes;
    const done = await act(`Write ${length} bytes at offset ${offset} of area ${storageNr} (${size} bytes)`, (c) =>
      c('TolviStorageWrite', P({ storageNr, offset, data: toBase64(data), dataLength: length })),
    );
    // Read back what was written, to show what the area now holds.
    if (done) await read(offset, length);
  };
  return (
    <Card title={`Area ${storageNr}`} sub={`${size} bytes`} wide id={`storage-${storageNr}`}>
      <div class="row">
        <IntField call="TolviStorageRead" label="Offset" name="offset" value={f.vals.offset} onInput={f.set('offset')} width="8em" />
        <IntField call="TolviStorageRead" label="Length" name="dataLength" value={f.vals.dataLength} onInput={f.set('dataLength')} width="8em" />
        <button
          disabled={busy || typeof readPlan === 'string'}
          onClick={() => typeof readPlan !== 'string' && read(readPlan.offset, readPlan.length)}
          data-testid={`storage-${storageNr}-read`}
        >
          Read
        </button>
        <button disabled={busy || size <= 0 || size > MAX_TRANSFER} onClick={() => read(0, size)}>
          Read all
        </button>
      </div>
      {typeof readPlan === 'string' && <div class="failure">{readPlan}</div>}
      {shown && (
        <>
          <h3>
            {shown.bytes.length} bytes from offset {shown.offset}
          </h3>
          <div data-testid={`storage-${storageNr}-dump`}>
            <HexDump bytes={shown.bytes} base={shown.offset} />
          </div>
          <button
            class="ghost small"
            onClick={() => {
              setHex(toHex(shown.bytes));
              f.set('writeOffset')(String(shown.offset));
            }}
          >
            Edit these bytes
          </button>
        </>
      )}
      <h3>Write</h3>
      <div class="row">
        <IntField label="Offset" name="writeOffset" value={f.vals.writeOffset} onInput={f.set('writeOffset')} width="8em" />
        <label class="field" style={{ width: '14em', flex: 'none' }}>
          <span>Length (empty: the bytes' own)</span>
          <input
            type="text"
            inputMode="numeric"
            name="writeLength"
            placeholder={String(bytes?.length ?? 0)}
            value={f.vals.writeLength}
            onInput={(e) => f.set('writeLength')((e.target as HTMLInputElement).value)}
          />
        </label>
      </div>
      <HexField label="Bytes" name="writeData" value={hex} onInput={setHex} rows={3} />
      {typeof writePlan === 'string' && hex.trim() !== '' && (
        <div class="failure" data-testid={`storage-${storageNr}-write-problem`}>
          {writePlan}
        </div>
      )}
      <div class="row">
        <button
          class="primary"
          disabled={busy || typeof writePlan === 'string'}
          onClick={write}
          data-testid={`storage-${storageNr}-write`}
        >
          Write
        </button>
      </div>
    </Card>
  );
}

export function Storage() {
  const l = useLoad(async (c) => {
    const n = (await c('TolviGetStorageCount')).expect().num('storageCount');
    return forEachIndex(n, async (storageNr) =>
      (await c('TolviGetStorageSize', P({ storageNr }))).expect().num('storageSize'),
    );
  });
  return (
    <div class="grid">
      <Pending l={l}>
        {(sizes) =>
          sizes.length === 0 ? (
            <Card title="Storage areas">No storage areas reported.</Card>
          ) : (
            sizes.map((size, i) =>
              size instanceof Error ? (
                <Card key={i} title={`Area ${i}`} wide>
                  <Failure error={size} />
                </Card>
              ) : (
                <Area key={i} storageNr={i} size={size} />
              ),
            )
          )
        }
      </Pending>
    </div>
  );
}
