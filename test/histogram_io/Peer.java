// The Java implementation's side of the round trips: decodes what velk
// encodes, encodes what velk decodes, and writes a log for velk hist.
//
//   java Peer describe        stdin: one base64 histogram
//   java Peer record L H D    stdin: "value count" lines to record
// Both print the histogram's description (see describe).
//   java Peer table L H D     stdin as for record; stdout: the percentile
//                             distribution, 5 ticks a halving, values in ns
//   java Peer log             stdout: a two-interval histogram log
//   java Peer untimed-log     stdout: a log of two histograms whose times
//                             were never set
//   java Peer growing-log     stdout: a log of auto-resizing histograms,
//                             each reaching four times as far as the one
//                             before, an empty one and a tagged one among them
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.util.Base64;
import org.HdrHistogram.Histogram;
import org.HdrHistogram.HistogramIterationValue;
import org.HdrHistogram.HistogramLogWriter;

public class Peer {
  public static void main(String[] args) throws Exception {
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
    switch (args[0]) {
      case "describe": {
        byte[] bytes = Base64.getDecoder().decode(in.readLine().trim());
        describe(Histogram.decodeFromCompressedByteBuffer(ByteBuffer.wrap(bytes), 0));
        break;
      }
      case "record": {
        Histogram h = new Histogram(Long.parseLong(args[1]), Long.parseLong(args[2]), Integer.parseInt(args[3]));
        for (String line; (line = in.readLine()) != null; ) {
          String[] f = line.trim().split(" ");
          if (f.length == 2) h.recordValueWithCount(Long.parseLong(f[0]), Long.parseLong(f[1]));
        }
        describe(h);
        break;
      }
      case "table": {
        Histogram h = new Histogram(Long.parseLong(args[1]), Long.parseLong(args[2]), Integer.parseInt(args[3]));
        for (String line; (line = in.readLine()) != null; ) {
          String[] f = line.trim().split(" ");
          if (f.length == 2) h.recordValueWithCount(Long.parseLong(f[0]), Long.parseLong(f[1]));
        }
        h.outputPercentileDistribution(System.out, 5, 1.0);
        break;
      }
      case "log": {
        HistogramLogWriter w = new HistogramLogWriter(new PrintStream(System.out));
        w.outputLogFormatVersion();
        w.outputStartTime(1700000000000L);
        w.outputLegend();
        for (int k = 0; k < 2; k++) {
          Histogram h = new Histogram(3600L * 1000000000L, 3);
          for (long v = 1; v <= 1000; v++) h.recordValue(v * 1000 * (k + 1));
          h.setStartTimeStamp(1700000000000L + 1000L * k);
          h.setEndTimeStamp(1700000001000L + 1000L * k);
          w.outputIntervalHistogram(h);
        }
        break;
      }
      case "untimed-log": {
        HistogramLogWriter w = new HistogramLogWriter(new PrintStream(System.out));
        w.outputLogFormatVersion();
        w.outputLegend();
        for (int k = 0; k < 2; k++) {
          Histogram h = new Histogram(3600L * 1000000000L, 3);
          h.recordValue(1000 * (k + 1));
          w.outputIntervalHistogram(h);
        }
        break;
      }
      case "growing-log": {
        HistogramLogWriter w = new HistogramLogWriter(new PrintStream(System.out));
        w.outputLogFormatVersion();
        w.outputStartTime(1700000000000L);
        w.setBaseTime(1700000000000L);
        w.outputBaseTime(1700000000000L);
        w.outputLegend();
        for (int k = 0; k < 5; k++) {
          Histogram h = new Histogram(3);
          if (k != 2)
            for (long v = 1; v <= 1000; v++) h.recordValue(v * 1000 << (2 * k));
          if (k == 3) h.setTag("big");
          h.setStartTimeStamp(1700000000000L + 1000L * k);
          h.setEndTimeStamp(1700000001000L + 1000L * k);
          w.outputIntervalHistogram(h);
        }
        break;
      }
      default:
        throw new IllegalArgumentException(args[0]);
    }
  }

  // What the velk side compares: count, min, max and percentiles as this
  // implementation answers them, and the histogram encoded again.
  static void describe(Histogram h) {
    System.out.println("total " + h.getTotalCount());
    System.out.println("min " + h.getMinValue());
    System.out.println("max " + h.getMaxValue());
    for (double p : new double[] {50, 90, 99, 99.9, 100})
      System.out.println("p" + p + " " + h.getValueAtPercentile(p));
    ByteBuffer b = ByteBuffer.allocate(h.getNeededByteBufferCapacity());
    int n = h.encodeIntoCompressedByteBuffer(b);
    byte[] out = new byte[n];
    System.arraycopy(b.array(), 0, out, 0, n);
    System.out.println("encoded " + Base64.getEncoder().encodeToString(out));
  }
}
