import { useState } from 'preact/hooks';
import { P, type Result } from '../api';
import { fromBase64, hexNumber, toBase64 } from '../bytes';
import { AddressNote, Bytes, Card, type Caller, HexField, IntField, Pending, plural, readHex, Status, useAction, useInts, useLoad } from '../ui';

// What the last transfer of a card gave: its status and the bytes read.
export interface Outcome {
  what: string;
  ret: number;
  bytes?: Uint8Array;
  length?: number;
  value?: string;
}

export function OutcomeView({ o }: { o: Outcome | null }) {
  if (!o) return null;
  return (
    <div class="outcome" data-testid="outcome">
      <h3>
        {o.what} <Status ret={o.ret} />
      </h3>
      {o.value !== undefined && <div class="big-value">{o.value}</div>}
      {o.bytes && <Bytes bytes={o.bytes} label={o.length === undefined ? 'read' : `read (returned length ${o.length})`} />}
    </div>
  );
}

// Runs a transfer and keeps its outcome, whatever the status, so a failed
// transfer shows its status where the bytes would be.
type Transfer = (what: string, go: (c: Caller) => Promise<Result>, read?: (r: Result) => Partial<Outcome>) => Promise<void>;

export function useTransfer(): [Outcome | null, boolean, Transfer] {
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [act, busy] = useAction();
  const run: Transfer = async (what, go, read) => {
    let result: Result | undefined;
    await act(
      what,
      async (c) => {
        result = await go(c);
        return result;
      },
      true,
    );
    if (result) setOutcome({ what, ret: result.ret, ...(result.ok && read ? read(result) : {}) });
  };
  return [outcome, busy, run];
}

function I2c() {
  const count = useLoad(async (c) => (await c('TolviGetI2cBusCount')).expect().num('i2cBusCount'));
  const f = useInts({ i2cNr: 0, i2cAddress: '0xa0', memoryAddress: 0, dataLength: 16, readLength: 4 });
  const [memUsed, setMemUsed] = useState(true);
  const [hex, setHex] = useState('');
  const [outcome, busy, run] = useTransfer();
  const [scan, setScan] = useState<Record<number, boolean> | null>(null);
  const [scanAct, scanning] = useAction();
  const at = () => ({ i2cNr: f.read('i2cNr'), i2cAddress: f.read('i2cAddress') });
  const mem = () => ({ memoryAddress: f.read('memoryAddress'), memoryAddressUsed: memUsed ? 1 : 0 });

  // Probes every address. Whether the library counts addresses in 7 or 8
  // bits is its own; a library of 8-bit addresses answers at both the even
  // and the odd address of a device.
  const scanBus = () =>
    scanAct(
      'Scan',
      async (c) => {
        const found: Record<number, boolean> = {};
        const i2cNr = f.read('i2cNr');
        for (let a = 0; a < 256; a += 16) {
          const batch = [];
          for (let x = a; x < a + 16; x++) {
            batch.push(
              c('TolviI2cProbe', P({ i2cNr, i2cAddress: x, memoryAddress: 0, memoryAddressUsed: 0 })).then((r) => {
                found[x] = r.ok;
              }),
            );
          }
          await Promise.all(batch);
        }
        setScan(found);
      },
      true,
    );

  return (
    <Card title="I2C" sub={<Pending l={count}>{(n) => plural(n, 'bus', 'buses')}</Pending>} wide id="i2c">
      <div class="row">
        <IntField call="TolviI2cRead" label="Bus" name="i2cNr" value={f.vals.i2cNr} onInput={f.set('i2cNr')} width="6em" />
        <IntField call="TolviI2cRead" label="Device address (8-bit)" name="i2cAddress" value={f.vals.i2cAddress} onInput={f.set('i2cAddress')} width="10em" />
        <IntField call="TolviI2cRead" label="Memory address" name="memoryAddress" value={f.vals.memoryAddress} onInput={f.set('memoryAddress')} width="9em" />
        <label class="check">
          <input type="checkbox" checked={memUsed} onChange={(e) => setMemUsed((e.target as HTMLInputElement).checked)} />
          send the memory address
        </label>
      </div>
      <AddressNote text={f.vals.i2cAddress} />
      <div class="row">
        <button
          disabled={busy}
          onClick={() => run(`Probe ${hexNumber(f.read('i2cAddress'), 2)}`, (c) => c('TolviI2cProbe', P({ ...at(), ...mem() })))}
        >
          Probe
        </button>
        <button disabled={scanning} onClick={scanBus}>
          {scanning ? 'Scanning…' : 'Scan the bus'}
        </button>
      </div>
      {scan && (
        <div class="small" data-testid="i2c-scan">
          Devices answering:{' '}
          {Object.entries(scan)
            .filter(([, ok]) => ok)
            .map(([a]) => hexNumber(Number(a), 2))
            .join(', ') || 'none'}
        </div>
      )}
      <h3>Read</h3>
      <div class="row">
        <IntField call="TolviI2cRead" label="Length" name="dataLength" value={f.vals.dataLength} onInput={f.set('dataLength')} width="7em" />
        <button
          disabled={busy}
          onClick={() =>
            run(
              'I2C read',
              (c) => c('TolviI2cRead', P({ ...at(), ...mem(), dataLength: f.read('dataLength') })),
              (r) => ({ bytes: fromBase64(r.get('data') as string | null), length: r.num('dataLength') }),
            )
          }
          data-testid="i2c-read"
        >
          Read
        </button>
      </div>
      <h3>Write, or write then read</h3>
      <HexField label="Bytes to write" name="i2cData" value={hex} onInput={setHex} />
      <div class="row">
        <button
          disabled={busy}
          onClick={() => {
            const bytes = readHex('Bytes to write', hex);
            return run(`I2C write of ${bytes.length} bytes`, (c) =>
              c(
                'TolviI2cWrite',
                P({ ...at(), memoryAddress: f.read('memoryAddress'), data: toBase64(bytes), dataLength: bytes.length }),
              ),
            );
          }}
          data-testid="i2c-write"
        >
          Write
        </button>
        <IntField label="Then read" name="readLength" value={f.vals.readLength} onInput={f.set('readLength')} width="7em" />
        <button
          disabled={busy}
          onClick={() => {
            const bytes = readHex('Bytes to write', hex);
            return run(
              'I2C transfer',
              (c) =>
                c(
                  'TolviI2cXfer',
                  P({ ...at(), writeData: bytes.length ? toBase64(bytes) : null, writeLength: bytes.length, readLength: f.read('readLength') }),
                ),
              (r) => ({ bytes: fromBase64(r.get('readData') as string | null), length: r.num('readLength') }),
            );
          }}
          data-testid="i2c-xfer"
        >
          Write and read
        </button>
      </div>
      <OutcomeView o={outcome} />
    </Card>
  );
}

function Spi() {
  const count = useLoad(async (c) => (await c('TolviGetSpiBusCount')).expect().num('spiBusCount'));
  const f = useInts({ spiNr: 0, deviceId: 0, command: 0, commandSize: 0, numTransfers: 4 });
  const [hex, setHex] = useState('');
  const [wantRead, setWantRead] = useState(true);
  const [outcome, busy, run] = useTransfer();
  const go = () => {
    const bytes = readHex('Bytes to send', hex);
    const numTransfers = f.read('numTransfers');
    return run(
      `SPI transfer of ${numTransfers} bytes`,
      (c) =>
        c(
          'TolviSpiXfer',
          P({
            spiNr: f.read('spiNr'),
            deviceId: f.read('deviceId'),
            command: f.read('command'),
            commandSize: f.read('commandSize'),
            numTransfers,
            writeData: bytes.length ? toBase64(bytes) : null,
            readData: wantRead ? 0 : null,
          }),
        ),
      (r) => ({ bytes: fromBase64(r.get('readData') as string | null) }),
    );
  };
  return (
    <Card title="SPI" sub={<Pending l={count}>{(n) => plural(n, 'bus', 'buses')}</Pending>} wide id="spi">
      <div class="row">
        <IntField call="TolviSpiXfer" label="Bus" name="spiNr" value={f.vals.spiNr} onInput={f.set('spiNr')} width="6em" />
        <IntField call="TolviSpiXfer" label="Device" name="deviceId" value={f.vals.deviceId} onInput={f.set('deviceId')} width="7em" />
        <IntField call="TolviSpiXfer" label="Command" name="command" value={f.vals.command} onInput={f.set('command')} width="10em" />
        <IntField call="TolviSpiXfer" label="Command size" name="commandSize" value={f.vals.commandSize} onInput={f.set('commandSize')} width="8em" />
      </div>
      <HexField
        label="Bytes to send"
        name="spiData"
        value={hex}
        onInput={(v) => {
          setHex(v);
          try {
            f.set('numTransfers')(String(readHex('', v).length || f.read('numTransfers')));
          } catch {
            // left as it is until the text is hex again
          }
        }}
      />
      <div class="row">
        <IntField call="TolviSpiXfer" label="Transfers (bytes each way)" name="numTransfers" value={f.vals.numTransfers} onInput={f.set('numTransfers')} width="12em" />
        <label class="check">
          <input type="checkbox" checked={wantRead} onChange={(e) => setWantRead((e.target as HTMLInputElement).checked)} />
          keep the bytes read
        </label>
        <button class="primary" disabled={busy} onClick={go} data-testid="spi-xfer">
          Transfer
        </button>
      </div>
      <OutcomeView o={outcome} />
    </Card>
  );
}

export function Buses() {
  return (
    <div class="grid">
      <I2c />
      <Spi />
    </div>
  );
}
