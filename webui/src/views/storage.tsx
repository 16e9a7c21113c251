import { useState } from 'preact/hooks';
import { P } from '../api';
import { fromBase64, toBase64, toHex } from '../bytes';
import { Card, Failure, forEachIndex, HexDump, HexField, IntField, Pending, readHex, useAction, useInts, useLoad } from '../ui';

// The service moves at most this many bytes in one call.
const MAX_TRANSFER = 262144;

function Area({ storageNr, size }: { storageNr: number; size: number }) {
  const f = useInts({ offset: 0, dataLength: Math.min(Math.max(size, 0), 256), writeOffset: 0 });
  const [hex, setHex] = useState('');
  const [shown, setShown] = useState<{ offset: number; bytes: Uint8Array } | null>(null);
  const [act, busy] = useAction();

  const read = async (offset: number, dataLength: number) => {
    const r = await act(`Read area ${storageNr}`, (c) => c('TolviStorageRead', P({ storageNr, offset, dataLength })), true);
    if (r) setShown({ offset, bytes: fromBase64(r.get('data') as string | null) });
  };
  const write = async () => {
    const offset = f.read('writeOffset');
    const bytes = readHex('Bytes', hex);
    const done = await act(`Write ${bytes.length} bytes to area ${storageNr}`, (c) =>
      c('TolviStorageWrite', P({ storageNr, offset, data: toBase64(bytes), dataLength: bytes.length })),
    );
    // Read back what was written, to show what the area now holds.
    if (done) await read(offset, bytes.length);
  };
  return (
    <Card title={`Area ${storageNr}`} sub={`${size} bytes`} wide id={`storage-${storageNr}`}>
      <div class="row">
        <IntField label="Offset" name="offset" value={f.vals.offset} onInput={f.set('offset')} width="8em" />
        <IntField label="Length" name="dataLength" value={f.vals.dataLength} onInput={f.set('dataLength')} width="8em" />
        <button disabled={busy} onClick={() => read(f.read('offset'), f.read('dataLength'))} data-testid={`storage-${storageNr}-read`}>
          Read
        </button>
        <button disabled={busy || size <= 0 || size > MAX_TRANSFER} onClick={() => read(0, size)}>
          Read all
        </button>
      </div>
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
      </div>
      <HexField label="Bytes" name="writeData" value={hex} onInput={setHex} rows={3} />
      <div class="row">
        <button class="primary" disabled={busy} onClick={write} data-testid={`storage-${storageNr}-write`}>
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
