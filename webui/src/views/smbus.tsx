import { useState } from 'preact/hooks';
import { P, type Params, type Result } from '../api';
import { fromBase64, hexNumber, toBase64 } from '../bytes';
import { AddressNote, Card, HexField, IntField, Pending, plural, readHex, useInts, useLoad } from '../ui';
import { type Outcome, OutcomeView, useTransfer } from './buses';

type Field = 'command' | 'byte' | 'word' | 'operation' | 'data' | 'dataLength';
type Ints = Record<'command' | 'byte' | 'word' | 'operation' | 'dataLength', number>;

// The nine transactions of the bus, each with the fields it takes after the
// controller and the address, and how its reply is shown.
interface Transaction {
  call: string;
  label: string;
  fields: Field[];
  params: (v: Ints, data: Uint8Array) => Params;
  show?: (r: Result) => Partial<Outcome>;
}

const byteOut = (r: Result) => ({ value: `${r.num('byte')} · ${hexNumber(r.num('byte'), 2)}` });

const TRANSACTIONS: Transaction[] = [
  { call: 'TolviSmbusQuickCommand', label: 'Quick command', fields: ['operation'], params: (v) => P({ operation: v.operation }) },
  { call: 'TolviSmbusSendByte', label: 'Send byte', fields: ['byte'], params: (v) => P({ byte: v.byte }) },
  { call: 'TolviSmbusReceiveByte', label: 'Receive byte', fields: [], params: () => [], show: byteOut },
  {
    call: 'TolviSmbusWriteByte',
    label: 'Write byte',
    fields: ['command', 'byte'],
    params: (v) => P({ command: v.command, byte: v.byte }),
  },
  { call: 'TolviSmbusReadByte', label: 'Read byte', fields: ['command'], params: (v) => P({ command: v.command }), show: byteOut },
  {
    call: 'TolviSmbusWriteWord',
    label: 'Write word',
    fields: ['command', 'word'],
    params: (v) => P({ command: v.command, word: v.word }),
  },
  {
    call: 'TolviSmbusReadWord',
    label: 'Read word',
    fields: ['command'],
    params: (v) => P({ command: v.command }),
    show: (r) => ({ value: `${r.num('word')} · ${hexNumber(r.num('word'), 4)}` }),
  },
  {
    call: 'TolviSmbusWriteBlock',
    label: 'Block write',
    fields: ['command', 'data'],
    params: (v, data) => P({ command: v.command, data: toBase64(data), dataLength: data.length }),
  },
  {
    call: 'TolviSmbusReadBlock',
    label: 'Block read',
    fields: ['command', 'dataLength'],
    params: (v) => P({ command: v.command, dataLength: v.dataLength }),
    show: (r) => ({ bytes: fromBase64(r.get('data') as string | null), length: r.num('dataLength') }),
  },
];

const LABELS: Record<Field, string> = {
  command: 'Command',
  byte: 'Byte',
  word: 'Word',
  operation: 'Read/write bit',
  data: 'Block',
  dataLength: 'Length (up to 255)',
};

export function Smbus() {
  const count = useLoad(async (c) => (await c('TolviGetSmbusCount')).expect().num('smbusCount'));
  const f = useInts({ smbusNr: 0, smbusAddress: '0xa0', command: '0x00', byte: '0x00', word: '0x0000', operation: 0, dataLength: 32 });
  const [hex, setHex] = useState('');
  const [kind, setKind] = useState(TRANSACTIONS[4].call);
  const [outcome, busy, run] = useTransfer();
  const t = TRANSACTIONS.find((x) => x.call === kind)!;
  const go = () => {
    const data = t.fields.includes('data') ? readHex('Block', hex) : new Uint8Array(0);
    const v = Object.fromEntries(
      (['command', 'byte', 'word', 'operation', 'dataLength'] as const).map((k) => [k, t.fields.includes(k) ? f.read(k) : 0]),
    ) as Ints;
    const head = P({ smbusNr: f.read('smbusNr'), smbusAddress: f.read('smbusAddress') });
    return run(t.label, (c) => c(t.call, [...head, ...t.params(v, data)]), t.show);
  };
  return (
    <div class="grid">
      <Card title="SMBus transaction" sub={<Pending l={count}>{(n) => plural(n, 'controller', 'controllers')}</Pending>} wide id="smbus">
        <div class="row">
          <label class="field fixed">
            <span>Transaction</span>
            <select name="transaction" value={kind} onChange={(e) => setKind((e.target as HTMLSelectElement).value)}>
              {TRANSACTIONS.map((x) => (
                <option key={x.call} value={x.call}>
                  {x.label}
                </option>
              ))}
            </select>
          </label>
          <IntField call={t.call} label="Controller" name="smbusNr" value={f.vals.smbusNr} onInput={f.set('smbusNr')} width="7em" />
          <IntField call={t.call} label="Address (8-bit)" name="smbusAddress" value={f.vals.smbusAddress} onInput={f.set('smbusAddress')} width="8em" />
          {t.fields
            .filter((x) => x !== 'data')
            .map((x) => (
              <IntField call={t.call} key={x} label={LABELS[x]} name={x} value={f.vals[x as keyof typeof f.vals]} onInput={f.set(x as keyof typeof f.vals)} width="9em" />
            ))}
        </div>
        <AddressNote text={f.vals.smbusAddress} />
        {t.fields.includes('data') && <HexField label="Block" name="smbusData" value={hex} onInput={setHex} />}
        <div class="row">
          <button class="primary" disabled={busy} onClick={go} data-testid="smbus-run">
            Run
          </button>
          <span class="muted small mono">{t.call}</span>
        </div>
        <OutcomeView o={outcome} />
      </Card>
    </div>
  );
}
